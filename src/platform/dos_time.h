// Host times and DOS date and time words, for the DOS services (and for the
// self-extracting stub's own, which are built without the C++ library).
#pragma once

#include <time.h>

#include <cstdint>

// Host time (local) to DOS date and time, clamped to 1980..2107.
void DosTimeFromHost(time_t t, uint16_t* date, uint16_t* time);
time_t DosTimeToHost(uint16_t date, uint16_t time);
