// The answer to device failures: a box naming the drive and the failure,
// with "Abort" and "Retry", run inside the failing DOS service. It tells the
// service to repeat the call or to fail it.
#pragma once

#include <cstdint>

// The failure texts by critical-error code.
extern const char* const CriticalTexts[16];

// code: the low byte of DOS's error word; device: bit 15 set for a character
// device, else the low byte is the drive (0 = A). Returns CRIT_RETRY or
// CRIT_FAIL (platform/dos.h).
int CriticalError(uint16_t code, uint16_t device);
// Installs the handler into the DOS services for the whole run.
void InstallCriticalHandler();
