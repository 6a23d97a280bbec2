// The key decoder of the terminal back-end: turns what a terminal sends
// (bytes, escape sequences, xterm SGR mouse reports, kitty keyboard reports)
// into the old keyboard's character and scan codes, mouse states and flags.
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
};

void KeysInit(KeyDecoder* d);
// Feeds bytes read from the terminal at time `nowMs`.
void KeysFeed(KeyDecoder* d, const uint8_t* data, size_t len, uint64_t nowMs);
// Ends a pending Esc that has waited KEY_ESC_WAIT_MS without a follower
// (delivering Esc), and drops a sequence that never completed.
void KeysTick(KeyDecoder* d, uint64_t nowMs);
// 1 while an Esc waits for its follower (the caller should come back soon).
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
