// The terminal key decoder: escape sequences, SGR mouse reports and kitty
// keyboard reports turned into the old keyboard's codes and flags.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/bios.h"
#include "platform/keys.h"

namespace {

// The codes ReadKey would hand out: extended keys as 0 then the scan code.
std::vector<int> Drain(KeyDecoder* d) {
  std::vector<int> out;
  KeyCode k;
  while (KeysPopKey(d, &k)) {
    out.push_back(k.Ascii);
    if (k.Ascii == 0) out.push_back(k.Scan);
  }
  return out;
}

std::vector<int> Decode(const std::string& bytes, uint8_t escAlt = 1) {
  KeyDecoder d;
  KeysInit(&d);
  d.EscAlt = escAlt;
  KeysFeed(&d, (const uint8_t*)bytes.data(), bytes.size(), 1000);
  KeysTick(&d, 1000 + KEY_ESC_WAIT_MS);
  return Drain(&d);
}

TEST(KeyDecoder, SequencesBecomeDosCodes) {
  struct Case {
    const char* name;
    std::string in;
    std::vector<int> out;
  };
  const Case cases[] = {
      {"letters", "aZ1", {'a', 'Z', '1'}},
      {"enter", "\r", {13}},
      {"tab", "\t", {9}},
      {"backspace 7f", "\x7f", {8}},
      {"backspace 08", "\x08", {8}},
      {"ctrl-a", "\x01", {1}},
      {"nul dropped", std::string("\0x", 2), {'x'}},
      {"F1 ss3", "\x1bOP", {0, 0x3B}},
      {"F4 ss3", "\x1bOS", {0, 0x3E}},
      {"F1 linux", "\x1b[11~", {0, 0x3B}},
      {"F5", "\x1b[15~", {0, 0x3F}},
      {"F6", "\x1b[17~", {0, 0x40}},
      {"F10", "\x1b[21~", {0, 0x44}},
      {"F1 csi", "\x1b[P", {0, 0x3B}},
      {"up", "\x1b[A", {0, 0x48}},
      {"down", "\x1b[B", {0, 0x50}},
      {"right", "\x1b[C", {0, 0x4D}},
      {"left", "\x1b[D", {0, 0x4B}},
      {"up ss3", "\x1bOA", {0, 0x48}},
      {"home", "\x1b[H", {0, 0x47}},
      {"home tilde", "\x1b[1~", {0, 0x47}},
      {"end", "\x1b[F", {0, 0x4F}},
      {"end tilde", "\x1b[4~", {0, 0x4F}},
      {"pgup", "\x1b[5~", {0, 0x49}},
      {"pgdn", "\x1b[6~", {0, 0x51}},
      {"ins", "\x1b[2~", {0, 0x52}},
      {"del", "\x1b[3~", {0, 0x53}},
      {"ctrl-pgup", "\x1b[5;5~", {0, 0x84}},
      {"ctrl-pgdn", "\x1b[6;5~", {0, 0x76}},
      {"alt-up", "\x1b[1;3A", {0, 0x98}},
      {"alt-down", "\x1b[1;3B", {0, 0xA0}},
      {"alt-left", "\x1b[1;3D", {0, 0x9B}},
      {"alt-right", "\x1b[1;3C", {0, 0x9D}},
      {"alt-q", "\x1bq", {0, 0x10}},
      {"alt-p", "\x1bp", {0, 0x19}},
      {"alt-a",
       "\x1b"
       "a",
       {0, 0x1E}},
      {"alt-L upper", "\x1bL", {0, 0x26}},
      {"alt-z", "\x1bz", {0, 0x2C}},
      {"alt-m", "\x1bm", {0, 0x32}},
      {"alt-1",
       "\x1b"
       "1",
       {0, 0x78}},
      {"shift-tab", "\x1b[Z", {0, 0x0F}},
      {"lone esc", "\x1b", {27}},
      {"esc esc", "\x1b\x1b", {27, 27}},
      {"esc then key", "\x1b\x1b[A", {27, 0, 0x48}},
      {"esc then backspace", "\x1b\x7f", {27, 8}},
      {"esc then enter", "\x1b\r", {27, 13}},
      {"keys around", "x\x1b[Ay", {'x', 0, 0x48, 'y'}},
      {"utf8 box", "\xe2\x95\x94", {0xC9}},
      {"utf8 accent", "\xc3\xa9", {0x82}},
      {"utf8 unknown", "\xe2\x82\xac", {}},
      {"unknown csi", "\x1b[99~z", {'z'}},
      {"broken csi", "\x1b[1\x01", {1}},
      {"kitty query reply", "\x1b[?0u", {}},
      {"attribute reply", "\x1b[?62;22c", {}},
      {"kitty letter", "\x1b[97u", {'a'}},
      {"kitty shifted", "\x1b[97:65;2u", {'A'}},
      {"kitty shift no alternate", "\x1b[97;2u", {'A'}},
      {"kitty caps lock", "\x1b[97;65u", {'A'}},
      {"kitty ctrl-c", "\x1b[99;5u", {3}},
      {"kitty alt-m", "\x1b[109;3u", {0, 0x32}},
      {"kitty enter", "\x1b[13u", {13}},
      {"kitty esc", "\x1b[27u", {27}},
      {"kitty backspace", "\x1b[127u", {8}},
      {"kitty release ignored", "\x1b[97;1:3u", {}},
      {"kitty repeat", "\x1b[97;1:2u", {'a'}},
      {"kitty alt press alone", "\x1b[57443;3u", {}},
      {"kitty arrow press", "\x1b[1;1:1A", {0, 0x48}},
      {"kitty arrow release", "\x1b[1;1:3A", {}},
      {"kitty alt arrow", "\x1b[1;3:1B", {0, 0xA0}},
      {"kitty F3", "\x1b[13~", {0, 0x3D}},
      {"kitty keypad 7", "\x1b[57406u", {'7'}},
      {"kitty keypad enter", "\x1b[57414u", {13}},
      {"kitty keypad plus", "\x1b[57413u", {'+'}},
      {"focus reports", "\x1b[O\x1b[I", {}},
      {"kitty key 0", "\x1b[0u\x1b[0;3u", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(Decode(c.in), c.out) << c.name;
}

// ALT as an 8-bit meta byte: the key's code with bit 7 set, raw (no UTF-8)
// or, from a terminal in UTF-8 mode, as the character U+0080-U+00FF, which
// counts as meta only until the terminal is known to send ESC prefixes.
TEST(KeyDecoder, MetaBytesAreAltKeys) {
  struct Case {
    const char* name;
    std::string in;
    uint8_t escAlt;
    std::vector<int> out;
  };
  const Case cases[] = {
      {"raw alt-d", "\xe4", 0, {0, 0x20}},
      {"raw alt-d, esc prefixes on", "\xe4", 1, {0, 0x20}},
      {"raw alt-d then key", "\xe4x", 0, {0, 0x20, 'x'}},
      {"raw alt-D upper", "\xc4", 0, {0, 0x20}},
      {"raw alt-x", "\xf8", 0, {0, 0x2D}},
      {"raw alt-p (4-byte lead)", "\xf0", 0, {0, 0x19}},
      {"raw alt-1", "\xb1", 0, {0, 0x78}},
      {"raw alt-e alt-m", "\xe5\xed", 0, {0, 0x12, 0, 0x32}},
      {"raw byte then esc seq", "\xec\x1b[A", 0, {0, 0x26, 0, 0x48}},
      {"raw meta non-letter dropped", "\xa1z", 0, {'z'}},
      {"utf8 alt-d", "\xc3\xa4", 0, {0, 0x20}},
      {"utf8 alt-v", "\xc3\xb6", 0, {0, 0x2F}},
      {"utf8 typed, esc prefixes on", "\xc3\xa9", 1, {0x82}},
      {"esc then utf8 typed", "\x1b\xc3\xa9", 1, {27, 0x82}},
      {"utf8 non-letter stays a glyph", "\xc2\xa3", 0, {0x9C}},
      {"utf8 box stays a glyph", "\xe2\x95\x94", 0, {0xC9}},
  };
  for (const Case& c : cases) EXPECT_EQ(Decode(c.in, c.escAlt), c.out) << c.name;

  // A raw lead byte waits for its followers only the Esc time: alone it is
  // taken as a meta key once that has passed, and the wait is announced.
  KeyDecoder d;
  KeysInit(&d);
  const uint8_t alt_d = 0xE4;
  KeysFeed(&d, &alt_d, 1, 1000);
  EXPECT_TRUE(KeysEscPending(&d));
  KeysTick(&d, 1000 + KEY_ESC_WAIT_MS - 1);
  EXPECT_TRUE(Drain(&d).empty());
  KeysTick(&d, 1000 + KEY_ESC_WAIT_MS);
  EXPECT_FALSE(KeysEscPending(&d));
  KeyCode k;
  KeysFeed(&d, &alt_d, 1, 2000);
  KeysTick(&d, 2000 + KEY_ESC_WAIT_MS);
  ASSERT_TRUE(KeysPopKey(&d, &k));
  EXPECT_EQ(k.Ascii, 0);
  EXPECT_EQ(k.Scan, 0x20);
  EXPECT_EQ(k.Alt, 1);
}

// Answers to the requests for modes 1036 and 1039 are never keys.
TEST(KeyDecoder, ModeReportsAreRead) {
  struct Case {
    const char* in;
    uint8_t meta, alt;
  };
  const Case cases[] = {
      {"\x1b[?1036;2$y", 2, 0},
      {"\x1b[?1036;1$y\x1b[?1039;2$y", 1, 2},
      {"\x1b[?1039;0$y", 0, 4},  // a mode the terminal does not know
      {"\x1b[?1036;3$y", 3, 0},
  };
  for (const Case& c : cases) {
    KeyDecoder d;
    KeysInit(&d);
    KeysFeed(&d, (const uint8_t*)c.in, strlen(c.in), 1000);
    KeysTick(&d, 1000 + KEY_ESC_WAIT_MS);
    EXPECT_EQ(d.MetaEscMode, c.meta) << c.in;
    EXPECT_EQ(d.AltEscMode, c.alt) << c.in;
    EXPECT_TRUE(Drain(&d).empty()) << c.in;
  }
}

TEST(KeyDecoder, LoneEscWaitsForItsFollower) {
  KeyDecoder d;
  KeysInit(&d);
  KeysFeed(&d, (const uint8_t*)"\x1b", 1, 1000);
  KeysTick(&d, 1000 + KEY_ESC_WAIT_MS - 1);
  EXPECT_TRUE(Drain(&d).empty());
  EXPECT_TRUE(KeysEscPending(&d));
  // The rest of a sequence arriving in time completes it.
  KeysFeed(&d, (const uint8_t*)"[B", 2, 1000 + KEY_ESC_WAIT_MS - 1);
  EXPECT_EQ(Drain(&d), (std::vector<int>{0, 0x50}));
  // Alone for long enough it is Esc, and a later "[" is a plain key.
  KeysFeed(&d, (const uint8_t*)"\x1b", 1, 2000);
  KeysTick(&d, 2000 + KEY_ESC_WAIT_MS);
  EXPECT_FALSE(KeysEscPending(&d));
  KeysFeed(&d, (const uint8_t*)"[", 1, 2100);
  EXPECT_EQ(Drain(&d), (std::vector<int>{27, '['}));
  // A sequence split across reads still decodes.
  KeysFeed(&d, (const uint8_t*)"\x1b[2", 3, 3000);
  KeysFeed(&d, (const uint8_t*)"1~", 2, 3001);
  EXPECT_EQ(Drain(&d), (std::vector<int>{0, 0x44}));
}

TEST(KeyDecoder, SgrMousePressMotionRelease) {
  KeyDecoder d;
  KeysInit(&d);
  const std::string in =
      "\x1b[<0;11;5M"     // left press at column 10, row 4
      "\x1b[<32;12;5M"    // drag
      "\x1b[<32;13;6M"    // drag again: folds into the previous motion
      "\x1b[<2;13;6M"     // right press too
      "\x1b[<0;13;6m"     // left release
      "\x1b[<2;14;6m"     // right release
      "\x1b[<35;20;10M"   // motion without buttons
      "\x1b[<64;20;10M";  // wheel: ignored
  KeysFeed(&d, (const uint8_t*)in.data(), in.size(), 5);
  struct Want {
    int col, row;
    uint16_t buttons;
  };
  const Want want[] = {{10, 4, 1}, {12, 5, 1}, {12, 5, 3}, {12, 5, 2}, {13, 5, 0}, {19, 9, 0}};
  for (const Want& w : want) {
    MouseReport m;
    ASSERT_TRUE(KeysPopMouse(&d, &m));
    EXPECT_EQ(m.Col, w.col);
    EXPECT_EQ(m.Row, w.row);
    EXPECT_EQ(m.Buttons, w.buttons);
  }
  MouseReport m;
  EXPECT_FALSE(KeysPopMouse(&d, &m));
  EXPECT_TRUE(Drain(&d).empty());  // no key came out of the mouse reports
}

TEST(KeyDecoder, KittyReportsKeepAltAndInsertFlags) {
  KeyDecoder d;
  KeysInit(&d);
  struct Step {
    const char* in;
    uint8_t alt;      // KF_ALT in the flags afterwards
    uint8_t insHeld;  // Insert held afterwards
    std::vector<int> keys;
  };
  const Step steps[] = {
      {"\x1b[?15u", 0, 0, {}},                // the query reply
      {"\x1b[57443;3u", KF_ALT, 0, {}},       // left ALT pressed
      {"\x1b[57443;3:2u", KF_ALT, 0, {}},     // held (repeat)
      {"\x1b[100;3u", KF_ALT, 0, {0, 0x20}},  // ALT-D while held
      {"\x1b[57443;1:3u", 0, 0, {}},          // released
      {"\x1b[57449;3u", KF_ALT, 0, {}},       // right ALT pressed
      {"\x1b[57449;1:3u", 0, 0, {}},          // released
      {"\x1b[2~", 0, 1, {0, 0x52}},           // Insert pressed
      {"\x1b[2;1:2~", 0, 1, {}},              // still held: no key, flag stays
      {"\x1b[2;1:3~", 0, 0, {}},              // released
      {"\x1b[57443;3u\x1b[O", 0, 0, {}},      // ALT down, then the focus goes
  };
  for (const Step& s : steps) {
    KeysFeed(&d, (const uint8_t*)s.in, strlen(s.in), 10);
    EXPECT_EQ(d.Flags & KF_ALT, s.alt) << s.in;
    EXPECT_EQ(d.InsertHeld, s.insHeld) << s.in;
    EXPECT_EQ(Drain(&d), s.keys) << s.in;
  }
  EXPECT_EQ(d.KittyReply, 1);
  EXPECT_EQ(d.KittyKeys, 1);
}

TEST(KeyDecoder, InsertTogglesTheInsertStateBit) {
  KeyDecoder d;
  KeysInit(&d);
  KeysFeed(&d, (const uint8_t*)"\x1b[2~", 4, 100);
  EXPECT_EQ(d.Flags & KF_INSERT, KF_INSERT);
  EXPECT_EQ(d.InsertMs, 100u);
  KeysFeed(&d, (const uint8_t*)"\x1b[2~", 4, 200);
  EXPECT_EQ(d.Flags & KF_INSERT, 0);
  EXPECT_EQ(d.InsertMs, 200u);
  KeysFeed(&d, (const uint8_t*)"\x1b[2;3~", 6, 300);  // ALT-Ins does not toggle
  EXPECT_EQ(d.Flags & KF_INSERT, 0);
}

// Where an Insert press waits among the keys typed in one burst: the held
// flag must not run ahead of the keys typed before it.
TEST(KeyDecoder, InsertPositionInTheQueue) {
  const struct {
    const char* in;
    int want;
  } cases[] = {
      {"", -1},                 // nothing waits
      {"a\x1b[B", -1},          // other keys only
      {"\x1b[2~", 0},           // Insert next
      {"\x1b[B\x1b[2~", 1},     // Down first
      {"ab\x1b[2~\x1b[2~", 2},  // the first of two presses counts
      {"\x1b[2;3~\x1b[2~", 1},  // ALT-Insert is another key
  };
  for (const auto& c : cases) {
    KeyDecoder d;
    KeysInit(&d);
    KeysFeed(&d, (const uint8_t*)c.in, strlen(c.in), 100);
    EXPECT_EQ(KeysInsertPosition(&d), c.want) << c.in;
  }
  KeyDecoder d;
  KeysInit(&d);
  KeysFeed(&d, (const uint8_t*)"\x1b[B\x1b[2~", 7, 100);
  KeyCode k;
  ASSERT_EQ(KeysPopKey(&d, &k), 1);
  EXPECT_EQ(k.Scan, 0x50);
  EXPECT_EQ(KeysInsertPosition(&d), 0);  // read past the Down: Insert is next
}

TEST(KeyDecoder, CursorReportsAreNeverKeys) {
  KeyDecoder d;
  KeysInit(&d);
  KeysFeed(&d, (const uint8_t*)"\x1b[1;5R", 6, 1);  // Ctrl-F3 when nothing is awaited
  EXPECT_EQ(Drain(&d), (std::vector<int>{0, 0x60}));
  d.ExpectCpr = 1;
  KeysFeed(&d, (const uint8_t*)"\x1b[12;7R", 7, 2);
  EXPECT_TRUE(Drain(&d).empty());
  EXPECT_EQ(d.CprSeen, 1);
  EXPECT_EQ(d.CprRow, 12);
  EXPECT_EQ(d.CprCol, 7);
  // A second, late report is no key either; a modified F3 still is.
  KeysFeed(&d, (const uint8_t*)"\x1b[20;1R\x1b[1;2R", 14, 3);
  EXPECT_EQ(Drain(&d), (std::vector<int>{0, 0x56}));
  EXPECT_EQ(d.CprRow, 12);
}

TEST(KeyDecoder, FullQueueDropsKeysWithoutHarm) {
  KeyDecoder d;
  KeysInit(&d);
  std::string many(KEY_QUEUE_MAX + 10, 'k');
  KeysFeed(&d, (const uint8_t*)many.data(), many.size(), 1);
  EXPECT_EQ(Drain(&d).size(), (size_t)KEY_QUEUE_MAX);
  // An overlong sequence is dropped and decoding goes on.
  std::string longSeq = "\x1b[" + std::string(200, '1') + "~q";
  KeysFeed(&d, (const uint8_t*)longSeq.data(), longSeq.size(), 2);
  std::vector<int> keys = Drain(&d);
  ASSERT_FALSE(keys.empty());
  EXPECT_EQ(keys.back(), 'q');
}

}  // namespace

namespace {

// Byte soup rich in sequence characters: the decoder keeps its queues in
// bounds and hands out only well-formed codes.
TEST(KeyDecoder, ArbitraryInputStaysWellFormed) {
  const char alphabet[] =
      "\x1b\x1b\x1b[[[O<?>;;::0123456789~uMmABCDHFPQRSZcIO\x7f\r\xc3\xa9\xe2\x95";
  uint32_t seed = 12345;
  KeyDecoder d;
  KeysInit(&d);
  uint64_t now = 0;
  for (int round = 0; round < 2000; round++) {
    uint8_t buf[100];
    for (uint8_t& b : buf) {
      seed = seed * 1103515245u + 12345u;
      b = (seed >> 24) % 4 ? (uint8_t)alphabet[(seed >> 8) % (sizeof alphabet - 1)]
                           : (uint8_t)(seed >> 16);
    }
    KeysFeed(&d, buf, sizeof buf, now);
    now += 30;
    KeysTick(&d, now);
    ASSERT_LE(d.KeyCount, KEY_QUEUE_MAX);
    ASSERT_LE(d.MouseCount, MOUSE_QUEUE_MAX);
    ASSERT_LE(d.SeqLen, KEY_SEQ_MAX);
    KeyCode k;
    while (KeysPopKey(&d, &k)) ASSERT_TRUE(k.Ascii != 0 || k.Scan != 0);
    MouseReport m;
    while (KeysPopMouse(&d, &m)) ASSERT_EQ(m.Buttons & ~7, 0);
  }
}

}  // namespace
