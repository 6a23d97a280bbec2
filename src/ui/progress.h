// What a long operation shows while it works, in the shell and in command
// mode alike: the status line per file, the file and total bars, the spinner,
// the multiple-choice question box, the stop check and the comment window.
#pragma once

#include <cstdint>

// The ratio rule: a x 1000 / b in unsigned 32 bits, both divided by 1000
// first when a is above 1,000,000, a divisor of 0 taken as 1.
uint32_t Permille(uint32_t a, uint32_t b);
// Permille / 10.
uint32_t Percent(uint32_t a, uint32_t b);

enum : int { PROGRESS_PACK = 7, PROGRESS_TEST = 8, PROGRESS_EXTRACT = 9 };

struct ProgressState {
  uint8_t Spinner;  // position in the spinner cycle, runs on across files
};
extern ProgressState Progress;

// Calls the drivers fill in: closing the output and removing the archive
// being written when the user stops a new archive.
struct ProgressHooks {
  void (*DeleteArchive)();
};
extern ProgressHooks StopHooks;

// The next spinner character.
char NextSpinner();

// The engine calls it through its progress hook; the drivers once per file.
void ShowProgress(uint8_t afterFile, uint8_t kind);
// Fills percent x 33 / 100 cells (all 33 above 100%) right of x on row y,
// leaving yellow cells alone, and writes the label on row y - 1.
void DrawPercentBar(int x, int y, uint8_t attr, int percent, const char* label, int noText);
void ClearFileBar(uint8_t attr);
void ClearTotalBar(uint8_t attr);

// What a question may lead to, for the answers nobody typed. A question that
// can overwrite, delete or replace drops the keys typed before it shows (on
// a terminal), and once standard input has ended it answers "No", or
// "Cancel" where it offers no "No". Any other question reads the end of
// input as Esc.
enum : int { QUESTION_SAFE = 0, QUESTION_OVERWRITES = 1 };

// The question box of an operation. Labels with column 0 are absent. Returns
// the chosen button (0-3), or 7 when it was left with Esc.
int QuestionBox(int left, int right, int top, int bottom, const char* title, const char* subject,
                const char* question, const char* label1, int col1, const char* label2, int col2,
                const char* label3, int col3, const char* label4, int col4,
                int kind = QUESTION_SAFE);
// 0 at once when no key waits; otherwise asks the question: 0 go on, 1 stop,
// 7 Esc (go on). Also kept in Op.Stop.
int CheckAbort(const char* question, int deleteOnStop);
// The same for a walk that runs ahead of what it shows: when a key waits,
// `catchUp` runs first (it brings the screen up to the walk); when it says
// the operation ends (nonzero), nothing is asked and the answer is 1.
int CheckAbortAfter(const char* question, int deleteOnStop, int (*catchUp)());
// A decoded block of the comment entry, shown in its own window.
void ShowCommentBlock(const uint8_t* bytes, uint16_t length);
void FlushKeyboard();
void WaitKeyOrClick();
