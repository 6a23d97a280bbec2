// The key decoder of the terminal back-end: turns what a terminal sends
// (bytes, escape sequences, xterm SGR mouse reports, kitty keyboard reports)
// into the old keyboard's character and scan codes, mouse states and flags.
// ALT comes as an ESC prefix, in kitty reports, or as an 8-bit meta byte
// (the key's code with bit 7 set, raw or, until the terminal is known to
// send ESC prefixes, as the UTF-8 of U+0080-U+00FF): letters and digits sent
// that way are taken as ALT keys.
#pragma once

#include <cstddef>
#include <cstdint>

// One key as the old keyboard delivered it: Ascii 0 means an extended key
// whose scan code follows. Alt marks a key typed with ALT down.
struct KeyCode {
  uint8_t Ascii;
  uint8_t Scan;
  uint8_t Alt;
};

// One mouse report: cell (0-based) and button mask (1 left, 2 right, 4 middle).
struct MouseReport {
  int16_t Col, Row;
  uint16_t Buttons;
  uint8_t Motion;
};

constexpr int KEY_SEQ_MAX = 64;
constexpr int KEY_QUEUE_MAX = 256;
constexpr int MOUSE_QUEUE_MAX = 64;
// A lone Esc is told from the start of a sequence after this long.
constexpr uint64_t KEY_ESC_WAIT_MS = 50;

struct KeyDecoder {
  uint8_t Seq[KEY_SEQ_MAX];  // escape sequence being collected
  int SeqLen;
  uint64_t SeqStartMs;
  uint8_t Utf8[4];  // UTF-8 character being collected
  int Utf8Len, Utf8Need;
  uint64_t Utf8StartMs;
  KeyCode Keys[KEY_QUEUE_MAX];
  int KeyHead, KeyCount;
  MouseReport Mice[MOUSE_QUEUE_MAX];
  int MouseHead, MouseCount;
  uint16_t Buttons;    // buttons held as the reports tell
  uint8_t Flags;       // flag byte 0040:0017 (ALT, Ctrl, Shift from kitty; Insert toggle)
  uint8_t InsertHeld;  // kitty: between the Insert press and release
  uint64_t InsertMs;   // when Insert was last seen pressed
  uint8_t KittyKeys;   // kitty key reports have been seen
  uint8_t KittyReply;  // the terminal answered the kitty query
  uint8_t AttrReply;   // the terminal answered the device attribute query
  uint8_t ExpectCpr;   // a cursor position report is awaited
  uint8_t CprSeen;
  int CprRow, CprCol;
  uint8_t FocusLost;  // the terminal reported losing the focus
  // Answers to the mode requests for ALT sending ESC (xterm modes 1036,
  // "meta sends escape", and 1039, "alt sends escape"): 0 none yet, else
  // the terminal's 1 set, 2 reset, 3 always set, 4 never settable.
  uint8_t MetaEscMode, AltEscMode;
  // Set once the terminal sends ALT as an ESC prefix (one of those modes is
  // on): U+0080-U+00FF are then typed characters, not meta keys. Raw bytes
  // that are no UTF-8 stay meta keys either way.
  uint8_t EscAlt;
  // Mouse reports outside the 80x25 page are not the program's: presses and
  // moves there are dropped; a release there lets the button go where the
  // pointer last was on the page.
  int16_t PageCol, PageRow;
};

void KeysInit(KeyDecoder* d);
// Feeds bytes read from the terminal at time `nowMs`.
void KeysFeed(KeyDecoder* d, const uint8_t* data, size_t len, uint64_t nowMs);
// Ends a pending Esc that has waited KEY_ESC_WAIT_MS without a follower
// (delivering Esc), drops a sequence that never completed, and takes the
// bytes of a UTF-8 character left unfinished as 8-bit meta keys.
void KeysTick(KeyDecoder* d, uint64_t nowMs);
// 1 while an Esc or a UTF-8 character waits for its follower (the caller
// should come back soon).
int KeysEscPending(const KeyDecoder* d);
// Takes the next key or mouse report; 0 when none.
int KeysPopKey(KeyDecoder* d, KeyCode* key);
int KeysPopMouse(KeyDecoder* d, MouseReport* report);

// Where the first Insert press waits in the key queue (0 = next), -1 when
// none does. A press behind other keys counts as held only once they have
// been read, so that a burst such as Down, Insert acts in the order typed.
int KeysInsertPosition(const KeyDecoder* d);

// The code page 437 byte for a Unicode character typed, 0 when it has none.
uint8_t UnicodeToCp437(uint32_t cp);
