// The mouse driver's services: reset, show/hide with the driver's hide count,
// position in pixels (cell x 8) and the button mask, set position.
#pragma once

#include <cstdint>

// Function 0: 0xFFFF when a mouse is present, else 0.
uint16_t MouseDrvReset();
void MouseDrvShow();       // function 1
void MouseDrvHide();       // function 2
// Function 3: the button mask (bit 0 left, 1 right, 2 middle) and position.
uint16_t MouseDrvState(int* xPixels, int* yPixels);
void MouseDrvSetPos(int xPixels, int yPixels);  // function 4
// The driver's hide count (0 = pointer shown).
int MouseDrvHideCount();
