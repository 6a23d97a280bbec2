// Choice and control of the back-end that shows the text page and feeds keys
// and mouse: the real terminal, plain text (output redirected, no terminal) or
// headless (tests: scripted input, virtual clock, page read back by cell).
#pragma once

#include <cstdint>

enum BackendKind { BACKEND_TERMINAL = 0, BACKEND_PLAIN = 1, BACKEND_HEADLESS = 2 };

// Picks the terminal back-end when standard input and output are terminals
// (and TERM is set and not "dumb"), else plain. `fullScreen` selects the alternate screen (the
// shell, with the mouse; a terminal below 80x25 shows a message instead of the page); command mode
// draws in the normal screen below the prompt, without the mouse, and a whole-page scroll scrolls
// the terminal so that long output stays in its scrollback (a terminal below 80x25 gets the plain
// back-end). Once PlatformStartHeadless has run, the headless back-end stays. Returns the kind
// chosen.
//
// Plain: the console is rendered as a terminal would show it and only
// finished lines go to standard output (UTF-8, no colours, "\n" line ends):
// a carriage return that rewrites a row changes it in memory, and the row is
// written once when the cursor leaves it downwards or the program ends.
// Nothing but the page is kept. KeyAvailable says no; ReadKey takes the
// first character of the next line of standard input (an empty line is
// Enter, the end of input Esc); delays cost nothing.
BackendKind PlatformStart(int fullScreen);
// Switches to the headless back-end (tests); resets page, clock, input,
// flags and transcript; no mouse until HeadlessSetMousePresent.
void PlatformStartHeadless();
// Restores the terminal; safe to call more than once.
void PlatformStop();
BackendKind PlatformBackend();
// 1 once the plain back-end has read the end of standard input: every later
// question is answered with Esc, so no answer can change anything any more.
int PlatformInputEnded();
// Plain: while on, ReadKey hands out a whole line of standard input, its
// characters one by one and then Enter (a text field: a password, a path).
void PlatformTextInput(int on);
// Terminal: drops the keys typed before now, so that a question that can
// overwrite is answered only by keys pressed once it shows. Plain and
// headless input is kept (answers from standard input, scripted keys).
void PlatformDiscardTypeAhead();
// A line of text that a box on the screen shows, such as what an operation
// did (entries deleted, the archive locked). The terminal shows the box
// itself; plain writes the line to standard output after the console lines
// before it; headless adds it to the transcript with "\r\n".
void PlatformShowLine(const char* text);
// A loop that waits for the user (a dialog, a menu, the shell) calls this on
// every pass that found no input: the terminal shows the page and waits up
// to 2 ms for input, so that waiting keeps no processor busy. Polls between
// blocks of work never wait.
void PlatformIdle();
// Ends the process after restoring the terminal.
[[noreturn]] void PlatformExit(int code);

// ---- Headless scripting -----------------------------------------------------
// Keys as ReadKey delivers them: a byte, or 0 followed by a scan code.
void HeadlessPushKey(int key);
void HeadlessPushExtended(uint8_t scan);
void HeadlessPushText(const char* text);
// A mouse state that the driver reports from the next poll on, in cells; it
// stays until the next event is taken (polls in between see it).
void HeadlessPushMouse(int col, int row, uint16_t buttons);
// Keyboard flags (ALT held ...) seen from the next poll on.
void HeadlessSetKeyFlags(uint8_t flags);
// The second flag byte (bit 7: Insert held down).
void HeadlessSetKeyFlags2(uint8_t flags);
// Whether the mouse driver finds a mouse (off after PlatformStartHeadless).
void HeadlessSetMousePresent(int present);
// Number of scripted events not yet consumed.
int HeadlessPending();
// A scripted key waits (KeyAvailable) only while it is the next event: a
// mouse event ahead of it is taken by the next mouse poll, or after 100 key
// polls without one. ReadKey takes mouse events on its way to the next key
// and returns Esc (27) when none is left. With no event left, a button held
// by the last mouse event reads as released after 1000 polls, so that no
// wait can hang a test.

// The virtual clock in milliseconds; Delay adds to it, and BiosTicks counts
// from it as from midnight. Nothing else moves it.
uint64_t HeadlessClockMs();
void HeadlessAdvanceMs(uint64_t ms);
// Cell access for assertions.
uint8_t HeadlessChar(int col, int row);
uint8_t HeadlessAttr(int col, int row);
// The characters of one row between two columns (inclusive) as CP437 bytes.
void HeadlessRowText(int row, int left, int right, char* out);
// Console text that the plain and headless back-ends captured (the text the
// program printed into its windows, in order).
const char* HeadlessTranscript();
void HeadlessClearTranscript();

// ---- Terminal helpers (testable without a terminal) ------------------------
// The UTF-8 form of a code page 437 byte (all 256 glyphs).
const char* Cp437ToUtf8(uint8_t ch);
