// The mouse driver: presence, the hide count, position in pixels and buttons.
#include "platform/mouse.h"

#include "platform/term.h"

// After a reset the driver hides its pointer once (count 1); each show
// takes one hide back, never below 0.
static int HideCount = 1;

void MouseDriverInit() { HideCount = 1; }

uint16_t MouseDrvReset() {
  HideCount = 1;
  if (!BackendMousePresent()) return 0;
  BackendMouseSetPos(SCREEN_COLS / 2, SCREEN_ROWS / 2);
  return 0xFFFF;
}

void MouseDrvShow() {
  if (HideCount > 0) HideCount--;
}

void MouseDrvHide() {
  HideCount++;
}

int MouseDrvHideCount() {
  return HideCount;
}

uint16_t MouseDrvState(int* xPixels, int* yPixels) {
  int col = 0, row = 0;
  uint16_t buttons = 0;
  if (BackendMousePresent()) BackendMouseState(&col, &row, &buttons);
  if (xPixels) *xPixels = col * 8;
  if (yPixels) *yPixels = row * 8;
  return buttons;
}

// Positions outside the page are pulled to its edge.
void MouseDrvSetPos(int xPixels, int yPixels) {
  if (!BackendMousePresent()) return;
  int col = xPixels / 8, row = yPixels / 8;
  if (col < 0) col = 0;
  if (col >= SCREEN_COLS) col = SCREEN_COLS - 1;
  if (row < 0) row = 0;
  if (row >= SCREEN_ROWS) row = SCREEN_ROWS - 1;
  BackendMouseSetPos(col, row);
}
