// The critical-error handler.
#include "ui/critical.h"

#include <cstdio>

#include "platform/dos.h"
#include "ui/progress.h"
#include "ui/screen.h"

// Answers device failures raised inside a DOS service: CriticalError picks a text by error code,
// asks through a question box and returns retry or fail. InstallCriticalHandler registers
// CriticalHook, which narrows the service's arguments and passes them on. Mouse.Present and the
// pointer are changed on entry, so each way out has to restore both.
const char* const CriticalTexts[16] = {
    "Write protect.",        "Unknown unit.",       "Drive or device not ready.",
    "Unknown command.",      "Data error (CRC).",   "Bad request.",
    "Seek error.",           "Unknown media type.", "Sector not found.",
    "Printer out of paper.", "Write fault.",        "Read fault.",
    "General failure.",      "Reserved.",           "Reserved.",
    "Invalid disk change.",
};

static int AskAbortRetry(const char* message) {
  return QuestionBox(15, 65, 6, 12, " Error ", "", message, "Abort", 22, "Retry", 50, nullptr, 0,
                     nullptr, 0);
}

int CriticalError(uint16_t code, uint16_t device) {
  MouseHide();
  // The box must not call the mouse driver while DOS is interrupted.
  uint8_t present = Mouse.Present;
  Mouse.Present = 0;
  code &= 0xFF;

  if (device & 0x8000) {
    AskAbortRetry(CriticalTexts[9]);
    Mouse.Present = present;
    MouseShow();
    return CRIT_FAIL;
  }

  char message[80];
  // Drive 0 becomes 'A', drive 2 becomes 'C'.
  char drive = (char)('A' + (device & 0xFF));
  if (code == 2 || code == 7 || code == 12) {
    snprintf(message, sizeof message, "%c: %s", drive, CriticalTexts[code]);
    AskAbortRetry(message);
    Mouse.Present = present;
    MouseShow();
    return CRIT_FAIL;
  }

  // Codes from 15 up show entry 2, which also keeps the index inside the table.
  snprintf(message, sizeof message, "%c: %s", drive, CriticalTexts[code >= 15 ? 2 : code]);
  Mouse.Present = present;
  MouseShow();
  // Answer 1 is the second button, "Retry".
  return AskAbortRetry(message) == 1 ? CRIT_RETRY : CRIT_FAIL;
}

static int CriticalHook(int code, int drive, int isWrite) {
  (void)isWrite;
  return CriticalError((uint16_t)code, (uint16_t)(drive & 0xFF));
}

void InstallCriticalHandler() {
  DosSetCriticalHandler(CriticalHook);
}
