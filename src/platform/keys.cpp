// Key decoding for the terminal back-end: legacy escape sequences, SGR mouse,
// kitty keyboard reports, typed UTF-8, all turned into the old keyboard codes.
#include "platform/keys.h"

#include <cstring>

#include "platform/backend.h"
#include "platform/bios.h"
#include "platform/console.h"

void KeysInit(KeyDecoder* d) {
  memset(d, 0, sizeof *d);
}

// ---- Queues -------------------------------------------------------------------

static void PushKey(KeyDecoder* d, uint8_t ascii, uint8_t scan, uint8_t alt) {
  if (d->KeyCount == KEY_QUEUE_MAX) return;  // a full buffer drops keys, as the BIOS did
  d->Keys[(d->KeyHead + d->KeyCount) % KEY_QUEUE_MAX] = {ascii, scan, alt};
  d->KeyCount++;
}

int KeysInsertPosition(const KeyDecoder* d) {
  for (int i = 0; i < d->KeyCount; i++) {
    const KeyCode& k = d->Keys[(d->KeyHead + i) % KEY_QUEUE_MAX];
    if (k.Ascii == 0 && k.Scan == 0x52 && !k.Alt) return i;
  }
  return -1;
}

int KeysPopKey(KeyDecoder* d, KeyCode* key) {
  if (d->KeyCount == 0) return 0;
  *key = d->Keys[d->KeyHead];
  d->KeyHead = (d->KeyHead + 1) % KEY_QUEUE_MAX;
  d->KeyCount--;
  return 1;
}

// Motion reports with the same buttons as the last queued one replace it, so
// that a pointer swept across the screen never lags behind.
static void PushMouse(KeyDecoder* d, int col, int row, uint16_t buttons, uint8_t motion) {
  if (d->MouseCount > 0 && motion) {
    MouseReport* last = &d->Mice[(d->MouseHead + d->MouseCount - 1) % MOUSE_QUEUE_MAX];
    if (last->Motion && last->Buttons == buttons) {
      last->Col = (int16_t)col;
      last->Row = (int16_t)row;
      return;
    }
  }
  if (d->MouseCount == MOUSE_QUEUE_MAX) {  // keep the newest
    d->MouseHead = (d->MouseHead + 1) % MOUSE_QUEUE_MAX;
    d->MouseCount--;
  }
  d->Mice[(d->MouseHead + d->MouseCount) % MOUSE_QUEUE_MAX] = {(int16_t)col, (int16_t)row, buttons,
                                                               motion};
  d->MouseCount++;
}

int KeysPopMouse(KeyDecoder* d, MouseReport* report) {
  if (d->MouseCount == 0) return 0;
  *report = d->Mice[d->MouseHead];
  d->MouseHead = (d->MouseHead + 1) % MOUSE_QUEUE_MAX;
  d->MouseCount--;
  return 1;
}

// ---- Code tables ---------------------------------------------------------------

// Scan codes of the letter keys, a..z.
static const uint8_t LetterScan[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                       0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                       0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};

enum SpecialKey {
  SK_UP,
  SK_DOWN,
  SK_LEFT,
  SK_RIGHT,
  SK_HOME,
  SK_END,
  SK_PGUP,
  SK_PGDN,
  SK_INS,
  SK_DEL,
  SK_F1,
  SK_F12 = SK_F1 + 11,
  SK_COUNT
};

// Scan codes: plain, with Shift, with Ctrl, with ALT.
static const uint8_t SpecialScan[SK_COUNT][4] = {
    {0x48, 0x48, 0x8D, 0x98}, {0x50, 0x50, 0x91, 0xA0}, {0x4B, 0x4B, 0x73, 0x9B},
    {0x4D, 0x4D, 0x74, 0x9D}, {0x47, 0x47, 0x77, 0x97}, {0x4F, 0x4F, 0x75, 0x9F},
    {0x49, 0x49, 0x84, 0x99}, {0x51, 0x51, 0x76, 0xA1}, {0x52, 0x52, 0x92, 0xA2},
    {0x53, 0x53, 0x93, 0xA3}, {0x3B, 0x54, 0x5E, 0x68}, {0x3C, 0x55, 0x5F, 0x69},
    {0x3D, 0x56, 0x60, 0x6A}, {0x3E, 0x57, 0x61, 0x6B}, {0x3F, 0x58, 0x62, 0x6C},
    {0x40, 0x59, 0x63, 0x6D}, {0x41, 0x5A, 0x64, 0x6E}, {0x42, 0x5B, 0x65, 0x6F},
    {0x43, 0x5C, 0x66, 0x70}, {0x44, 0x5D, 0x67, 0x71}, {0x85, 0x87, 0x89, 0x8B},
    {0x86, 0x88, 0x8A, 0x8C},
};

// Modifier bits as terminals report them (value - 1).
enum : int { MOD_SHIFT = 1, MOD_ALT = 2, MOD_CTRL = 4, MOD_CAPS = 64 };

static void PushSpecial(KeyDecoder* d, int key, int mods) {
  int column = (mods & MOD_ALT) ? 3 : (mods & MOD_CTRL) ? 2 : (mods & MOD_SHIFT) ? 1 : 0;
  if (key == SK_INS && !(mods & (MOD_ALT | MOD_CTRL | MOD_SHIFT))) d->Flags ^= KF_INSERT;
  PushKey(d, 0, SpecialScan[key][column], (mods & MOD_ALT) ? 1 : 0);
}

// A character key with modifiers: ALT turns letters and digits into their
// extended codes, Ctrl turns letters into control codes.
static void PushChar(KeyDecoder* d, uint32_t cp, int mods) {
  if (cp == 0) return;  // would read as the prefix of an extended key
  if (cp < 0x80) {
    uint8_t c = (uint8_t)cp;
    uint8_t lower = (c >= 'A' && c <= 'Z') ? (uint8_t)(c + 32) : c;
    if (mods & MOD_ALT) {
      if (lower >= 'a' && lower <= 'z') return PushKey(d, 0, LetterScan[lower - 'a'], 1);
      if (c >= '1' && c <= '9') return PushKey(d, 0, (uint8_t)(0x78 + c - '1'), 1);
      if (c == '0') return PushKey(d, 0, 0x81, 1);
      if (c == '-') return PushKey(d, 0, 0x82, 1);
      if (c == '=') return PushKey(d, 0, 0x83, 1);
    }
    if ((mods & MOD_CTRL) && lower >= 'a' && lower <= 'z')
      return PushKey(d, (uint8_t)(lower - 96), 0, 0);
    return PushKey(d, c, 0, 0);
  }
  uint8_t b = UnicodeToCp437(cp);
  if (b) PushKey(d, b, 0, 0);
}

// A key typed with an 8-bit meta ALT: the code with bit 7 set. Only letters
// and digits have ALT codes the program uses; other such bytes (an accented
// letter of a Latin-1 terminal, which looks the same) are dropped.
static int MetaKey(KeyDecoder* d, uint32_t code) {
  if (code < 0x80 || code > 0xFF) return 0;
  uint8_t c = (uint8_t)(code & 0x7F);
  if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return 0;
  PushChar(d, c, MOD_ALT);
  return 1;
}

// Bytes typed outside any sequence.
static void PushByte(KeyDecoder* d, uint8_t b) {
  if (b == 0x7F || b == 0x08) return PushKey(d, 8, 0, 0);
  if (b == 0) return;  // no key of its own: it would read as an extended prefix
  PushKey(d, b, 0, 0);
}

// ---- Sequences -----------------------------------------------------------------

struct CsiParams {
  char Private;  // '<', '?', '>', '=' or 0
  int Count;
  int Value[6][3];  // parameters and their ':' sub-parameters (-1 when absent)
  char Final;
};

static int ParseCsi(const uint8_t* s, int len, CsiParams* p) {
  // s[0] is ESC, s[1] '[', s[len-1] the final byte.
  memset(p, 0, sizeof *p);
  for (int i = 0; i < 6; i++)
    for (int j = 0; j < 3; j++) p->Value[i][j] = -1;
  int i = 2;
  if (i < len - 1 && (s[i] == '<' || s[i] == '?' || s[i] == '>' || s[i] == '='))
    p->Private = (char)s[i++];
  int param = 0, sub = 0;
  for (; i < len - 1; i++) {
    uint8_t c = s[i];
    if (c >= '0' && c <= '9') {
      if (param < 6) {
        int* v = &p->Value[param][sub];
        if (*v < 0) *v = 0;
        if (*v < 1000000) *v = *v * 10 + (c - '0');
      }
    } else if (c == ';') {
      param++;
      sub = 0;
    } else if (c == ':') {
      if (sub < 2) sub++;
    } else {
      return 0;  // intermediate bytes: not one of ours
    }
  }
  p->Count = param + 1;
  if (p->Count > 6) p->Count = 6;
  p->Final = (char)s[len - 1];
  return 1;
}

static int Param(const CsiParams* p, int i, int sub, int dflt) {
  if (i >= p->Count || p->Value[i][sub] < 0) return dflt;
  return p->Value[i][sub];
}

// The kitty modifier keys and what they stand for in the flag byte.
static uint8_t ModifierFlag(int code) {
  switch (code) {
    case 57441:
      return KF_LSHIFT;
    case 57447:
      return KF_RSHIFT;
    case 57442:
    case 57448:
      return KF_CTRL;
    case 57443:
    case 57449:
      return KF_ALT;
    default:
      return 0;
  }
}

static int IsModifierKey(int code) {
  return code >= 57441 && code <= 57454;
}

// Kitty reports carry the modifiers of the moment: keep ALT, Ctrl and Shift.
static void FlagsFromMods(KeyDecoder* d, int mods) {
  d->Flags &= (uint8_t) ~(KF_ALT | KF_CTRL | KF_LSHIFT | KF_RSHIFT);
  if (mods & MOD_ALT) d->Flags |= KF_ALT;
  if (mods & MOD_CTRL) d->Flags |= KF_CTRL;
  if (mods & MOD_SHIFT) d->Flags |= KF_LSHIFT;
}

// A special key reported with a modifier field "mods[:event]".
static void SpecialEvent(KeyDecoder* d, int key, const CsiParams* p, uint64_t nowMs) {
  int mods = Param(p, 1, 0, 1) - 1;
  int event = Param(p, 1, 1, 1);
  if (mods < 0) mods = 0;
  if (p->Value[1][1] >= 0) {
    d->KittyKeys = 1;
    FlagsFromMods(d, mods);
  }
  if (key == SK_INS) {
    if (event == 3) {
      d->InsertHeld = 0;
      return;
    }
    d->InsertHeld = 1;
    d->InsertMs = nowMs;
    if (event == 2) return;  // held: the flag marks, the key is not repeated
  }
  if (event == 3) return;
  PushSpecial(d, key, mods);
}

static void KittyKey(KeyDecoder* d, const CsiParams* p) {
  int code = Param(p, 0, 0, 0);
  int shifted = Param(p, 0, 1, -1);
  int mods = Param(p, 1, 0, 1) - 1;
  int event = Param(p, 1, 1, 1);
  if (mods < 0) mods = 0;
  d->KittyKeys = 1;
  if (IsModifierKey(code)) {
    uint8_t flag = ModifierFlag(code);
    if (event == 3)
      d->Flags &= (uint8_t)~flag;
    else
      d->Flags |= flag;
    return;
  }
  FlagsFromMods(d, mods);
  if (event == 3) return;
  switch (code) {
    case 27:
      return PushKey(d, 27, 0, 0);
    case 13:
    case 57414:
      return PushKey(d, 13, 0, 0);
    case 9:
      if (mods & MOD_SHIFT) return PushKey(d, 0, 0x0F, 0);
      return PushKey(d, 9, 0, 0);
    case 127:
    case 8:
      return PushKey(d, 8, 0, 0);
    case 57417:
      return PushSpecial(d, SK_LEFT, mods);
    case 57418:
      return PushSpecial(d, SK_RIGHT, mods);
    case 57419:
      return PushSpecial(d, SK_UP, mods);
    case 57420:
      return PushSpecial(d, SK_DOWN, mods);
    case 57421:
      return PushSpecial(d, SK_PGUP, mods);
    case 57422:
      return PushSpecial(d, SK_PGDN, mods);
    case 57423:
      return PushSpecial(d, SK_HOME, mods);
    case 57424:
      return PushSpecial(d, SK_END, mods);
    case 57425:
      return PushSpecial(d, SK_INS, mods);
    case 57426:
      return PushSpecial(d, SK_DEL, mods);
    default:
      break;
  }
  if (code >= 57399 && code <= 57408) return PushChar(d, (uint32_t)('0' + code - 57399), mods);
  if (code >= 57409 && code <= 57416) {
    static const char keypad[] = "./*-+\r=,";  // decimal, divide, multiply ... separator
    return PushChar(d, (uint32_t)(uint8_t)keypad[code - 57409], mods);
  }
  if (code >= 57344) return;  // other keys of the private area: none on the old keyboard
  uint32_t cp = (uint32_t)code;
  if ((mods & MOD_SHIFT) && shifted > 0) cp = (uint32_t)shifted;
  if ((mods & MOD_CAPS) && cp < 0x80) {
    if (cp >= 'a' && cp <= 'z')
      cp -= 32;
    else if (cp >= 'A' && cp <= 'Z')
      cp += 32;
  }
  if ((mods & MOD_SHIFT) && shifted <= 0 && cp >= 'a' && cp <= 'z') cp -= 32;
  PushChar(d, cp, mods);
}

static void SgrMouse(KeyDecoder* d, const CsiParams* p) {
  int b = Param(p, 0, 0, 0);
  int col = Param(p, 1, 0, 1) - 1;
  int row = Param(p, 2, 0, 1) - 1;
  if (b & 64) return;  // the wheel: the old mouse had none
  static const uint16_t bit[4] = {1, 4, 2, 0};
  uint8_t motion = (b & 32) ? 1 : 0;
  int onPage = col >= 0 && col < SCREEN_COLS && row >= 0 && row < SCREEN_ROWS;
  if (!onPage) {
    // A larger terminal's blank space is no part of the screen: nothing
    // there moves the pointer or presses a button. A button that went down
    // on the page and comes up off it is let go where the pointer was.
    if (motion || p->Final == 'M' || !(d->Buttons & bit[b & 3])) return;
    d->Buttons &= (uint16_t)~bit[b & 3];
    PushMouse(d, d->PageCol, d->PageRow, d->Buttons, 0);
    return;
  }
  d->PageCol = (int16_t)col;
  d->PageRow = (int16_t)row;
  if (!motion) {
    if (p->Final == 'M')
      d->Buttons |= bit[b & 3];
    else
      d->Buttons &= (uint16_t)~bit[b & 3];
  }
  PushMouse(d, col, row, d->Buttons, motion);
}

// "CSI ? mode ; value $ y": the answer to a request for a DEC mode.
static void ModeReport(KeyDecoder* d, const uint8_t* s, int len) {
  int values[2] = {0, 0}, n = 0;
  for (int i = 3; i < len - 2 && n < 2; i++) {
    if (s[i] == ';')
      n++;
    else if (s[i] >= '0' && s[i] <= '9' && values[n] < 100000)
      values[n] = values[n] * 10 + (s[i] - '0');
    else
      return;
  }
  if (n != 1) return;
  uint8_t answer = (uint8_t)(values[1] > 4 ? 0 : values[1]);
  if (answer == 0) answer = 4;  // a mode the terminal does not know
  if (values[0] == 1036) d->MetaEscMode = answer;
  if (values[0] == 1039) d->AltEscMode = answer;
}

static void TildeKey(KeyDecoder* d, const CsiParams* p, uint64_t nowMs) {
  int n = Param(p, 0, 0, 0);
  int key = -1;
  switch (n) {
    case 1:
    case 7:
      key = SK_HOME;
      break;
    case 2:
      key = SK_INS;
      break;
    case 3:
      key = SK_DEL;
      break;
    case 4:
    case 8:
      key = SK_END;
      break;
    case 5:
      key = SK_PGUP;
      break;
    case 6:
      key = SK_PGDN;
      break;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
      key = SK_F1 + n - 11;
      break;
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
      key = SK_F1 + 5 + n - 17;
      break;
    case 23:
    case 24:
      key = SK_F1 + 10 + n - 23;
      break;
    default:
      return;
  }
  SpecialEvent(d, key, p, nowMs);
}

static void Csi(KeyDecoder* d, const uint8_t* s, int len, uint64_t nowMs) {
  if (len >= 6 && s[2] == '?' && s[len - 2] == '$' && s[len - 1] == 'y')
    return ModeReport(d, s, len);
  CsiParams p;
  if (!ParseCsi(s, len, &p)) return;
  if (p.Private == '<') {
    if (p.Final == 'M' || p.Final == 'm') SgrMouse(d, &p);
    return;
  }
  if (p.Private == '?') {
    if (p.Final == 'u') d->KittyReply = 1;
    if (p.Final == 'c') d->AttrReply = 1;
    return;
  }
  if (p.Private) return;
  switch (p.Final) {
    case 'A':
      return SpecialEvent(d, SK_UP, &p, nowMs);
    case 'B':
      return SpecialEvent(d, SK_DOWN, &p, nowMs);
    case 'C':
      return SpecialEvent(d, SK_RIGHT, &p, nowMs);
    case 'D':
      return SpecialEvent(d, SK_LEFT, &p, nowMs);
    case 'H':
      return SpecialEvent(d, SK_HOME, &p, nowMs);
    case 'F':
      return SpecialEvent(d, SK_END, &p, nowMs);
    case 'P':
      return SpecialEvent(d, SK_F1, &p, nowMs);
    case 'Q':
      return SpecialEvent(d, SK_F1 + 1, &p, nowMs);
    case 'R':
      // A cursor position report looks like F3 with modifiers. It is one
      // while a report is awaited, and whenever its row is not 1 (a late
      // answer must not start a command); a modified F3 always says 1.
      if (p.Count == 2 && (d->ExpectCpr || Param(&p, 0, 0, 1) != 1)) {
        if (d->ExpectCpr) {
          d->CprRow = Param(&p, 0, 0, 1);
          d->CprCol = Param(&p, 1, 0, 1);
          d->CprSeen = 1;
          d->ExpectCpr = 0;
        }
        return;
      }
      return SpecialEvent(d, SK_F1 + 2, &p, nowMs);
    case 'S':
      return SpecialEvent(d, SK_F1 + 3, &p, nowMs);
    case 'Z':
      return PushKey(d, 0, 0x0F, 0);
    case '~':
      return TildeKey(d, &p, nowMs);
    case 'u':
      return KittyKey(d, &p);
    case 'I':
      d->FocusLost = 0;
      return;
    case 'O':
      // Keys released while another window had the focus are never reported.
      d->FocusLost = 1;
      d->Flags &= (uint8_t) ~(KF_ALT | KF_CTRL | KF_LSHIFT | KF_RSHIFT);
      d->InsertHeld = 0;
      return;
    default:
      return;
  }
}

static void Ss3(KeyDecoder* d, uint8_t c) {
  switch (c) {
    case 'A':
      return PushSpecial(d, SK_UP, 0);
    case 'B':
      return PushSpecial(d, SK_DOWN, 0);
    case 'C':
      return PushSpecial(d, SK_RIGHT, 0);
    case 'D':
      return PushSpecial(d, SK_LEFT, 0);
    case 'H':
      return PushSpecial(d, SK_HOME, 0);
    case 'F':
      return PushSpecial(d, SK_END, 0);
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
      return PushSpecial(d, SK_F1 + c - 'P', 0);
    case 'M':
      return PushKey(d, 13, 0, 0);
    default:
      return;
  }
}

// ---- Feeding -------------------------------------------------------------------

static void FeedUtf8(KeyDecoder* d, uint8_t b, uint64_t nowMs);

static void ResetSeq(KeyDecoder* d) {
  d->SeqLen = 0;
}

// ESC followed by a printable byte: that key with ALT. Followed by a control
// byte it is an Esc typed just before another key (Esc, then Enter).
static void AltByte(KeyDecoder* d, uint8_t c, uint64_t nowMs) {
  if (c >= 0x20 && c < 0x7F) return PushChar(d, c, MOD_ALT);
  PushKey(d, 27, 0, 0);
  if (c >= 0x80) return FeedUtf8(d, c, nowMs);
  PushByte(d, c);
}

// Bytes that did not make a UTF-8 character: raw 8-bit input, taken as
// meta keys one by one.
static void FlushBrokenUtf8(KeyDecoder* d) {
  int len = d->Utf8Len;
  d->Utf8Need = 0;
  d->Utf8Len = 0;
  for (int i = 0; i < len; i++) MetaKey(d, d->Utf8[i]);
}

static void FeedUtf8(KeyDecoder* d, uint8_t b, uint64_t nowMs) {
  if (d->Utf8Need == 0) {
    if ((b & 0xE0) == 0xC0 && b >= 0xC2)
      d->Utf8Need = 2;
    else if ((b & 0xF0) == 0xE0)
      d->Utf8Need = 3;
    else if ((b & 0xF8) == 0xF0)
      d->Utf8Need = 4;
    else {
      MetaKey(d, b);  // never the start of a UTF-8 character
      return;
    }
    d->Utf8[0] = b;
    d->Utf8Len = 1;
    d->Utf8StartMs = nowMs;
    return;
  }
  if ((b & 0xC0) != 0x80) {  // not UTF-8 after all: the bytes so far were raw
    FlushBrokenUtf8(d);
    if (b >= 0x80) return FeedUtf8(d, b, nowMs);
    return PushByte(d, b);
  }
  d->Utf8[d->Utf8Len++] = b;
  if (d->Utf8Len < d->Utf8Need) return;
  uint32_t cp;
  if (d->Utf8Need == 2)
    cp = ((uint32_t)(d->Utf8[0] & 0x1F) << 6) | (d->Utf8[1] & 0x3F);
  else if (d->Utf8Need == 3)
    cp = ((uint32_t)(d->Utf8[0] & 0x0F) << 12) | ((uint32_t)(d->Utf8[1] & 0x3F) << 6) |
         (d->Utf8[2] & 0x3F);
  else
    cp = ((uint32_t)(d->Utf8[0] & 0x07) << 18) | ((uint32_t)(d->Utf8[1] & 0x3F) << 12) |
         ((uint32_t)(d->Utf8[2] & 0x3F) << 6) | (d->Utf8[3] & 0x3F);
  d->Utf8Need = 0;
  d->Utf8Len = 0;
  // A terminal in UTF-8 mode sends a meta byte as its character (ALT+D as
  // U+00E4): a letter or digit there is that key with ALT.
  if (!d->EscAlt && MetaKey(d, cp)) return;
  PushChar(d, cp, 0);
}

static void FeedByte(KeyDecoder* d, uint8_t b, uint64_t nowMs) {
  if (d->SeqLen == 0) {
    if (b == 0x1B) {
      if (d->Utf8Need) FlushBrokenUtf8(d);
      d->Seq[0] = b;
      d->SeqLen = 1;
      d->SeqStartMs = nowMs;
      return;
    }
    if (b >= 0x80 || d->Utf8Need) return FeedUtf8(d, b, nowMs);
    return PushByte(d, b);
  }
  if (d->SeqLen == 1) {
    if (b == '[' || b == 'O') {
      d->Seq[d->SeqLen++] = b;
      return;
    }
    ResetSeq(d);
    if (b == 0x1B) {  // Esc typed twice: the first one stands alone
      PushKey(d, 27, 0, 0);
      FeedByte(d, b, nowMs);
      return;
    }
    AltByte(d, b, nowMs);
    return;
  }
  if (d->Seq[1] == 'O') {
    ResetSeq(d);
    Ss3(d, b);
    return;
  }
  // CSI: parameter and intermediate bytes 0x20-0x3F, final byte 0x40-0x7E.
  if (b < 0x20 || b > 0x7E) {  // not a sequence after all: drop what was collected
    ResetSeq(d);
    FeedByte(d, b, nowMs);
    return;
  }
  if (d->SeqLen == KEY_SEQ_MAX) {
    ResetSeq(d);
    return;
  }
  d->Seq[d->SeqLen++] = b;
  if (b >= 0x40) {
    int len = d->SeqLen;
    ResetSeq(d);
    Csi(d, d->Seq, len, nowMs);
  }
}

void KeysFeed(KeyDecoder* d, const uint8_t* data, size_t len, uint64_t nowMs) {
  for (size_t i = 0; i < len; i++) FeedByte(d, data[i], nowMs);
}

void KeysTick(KeyDecoder* d, uint64_t nowMs) {
  if (d->Utf8Need && nowMs - d->Utf8StartMs >= KEY_ESC_WAIT_MS) FlushBrokenUtf8(d);
  if (d->SeqLen == 0 || nowMs - d->SeqStartMs < KEY_ESC_WAIT_MS) return;
  if (d->SeqLen == 1) PushKey(d, 27, 0, 0);
  ResetSeq(d);
}

int KeysEscPending(const KeyDecoder* d) {
  return d->SeqLen > 0 || d->Utf8Need > 0;
}

uint8_t UnicodeToCp437(uint32_t cp) {
  if (cp >= 0x20 && cp < 0x7F) return (uint8_t)cp;
  static uint32_t table[256];
  static int built = 0;
  if (!built) {
    for (int i = 0; i < 256; i++) {
      const uint8_t* u = (const uint8_t*)Cp437ToUtf8((uint8_t)i);
      uint32_t v;
      if (u[0] < 0x80)
        v = u[0];
      else if ((u[0] & 0xE0) == 0xC0)
        v = ((uint32_t)(u[0] & 0x1F) << 6) | (u[1] & 0x3F);
      else
        v = ((uint32_t)(u[0] & 0x0F) << 12) | ((uint32_t)(u[1] & 0x3F) << 6) | (u[2] & 0x3F);
      table[i] = v;
    }
    built = 1;
  }
  for (int i = 0x80; i < 256; i++)
    if (table[i] == cp) return (uint8_t)i;
  for (int i = 1; i < 0x20; i++)
    if (table[i] == cp) return (uint8_t)i;
  if (table[0x7F] == cp) return 0x7F;
  return 0;
}
