// BIOS services: the 18.2 Hz timer tick count, the keyboard flag byte and the
// date and time of day.
#pragma once

#include <cstdint>

// Ticks since midnight at about 18.2 Hz (1193180 / 65536) from a monotonic
// clock; 0x1800B0 ticks make a day.
uint32_t BiosTicks();

// The flag byte at 0040:0017: bit 3 ALT held, bit 7 Insert state; the
// back-end keeps it from what the terminal reports.
enum : uint8_t { KF_RSHIFT = 0x01, KF_LSHIFT = 0x02, KF_CTRL = 0x04, KF_ALT = 0x08, KF_INSERT = 0x80 };
uint8_t BiosKeyFlags();
// The flag byte at 0040:0018: bit 7 Insert key held down.
uint8_t BiosKeyFlags2();

struct BiosDateTime {
  uint16_t year;  // 1980..2107
  uint8_t month, day, hour, minute, second, hundredths;
};
void BiosGetDateTime(BiosDateTime* dt);

// DOS date/time words from and to calendar values (clamped to 1980..2107).
uint16_t DosPackDate(int year, int month, int day);
uint16_t DosPackTime(int hour, int minute, int second);
void DosUnpackDate(uint16_t date, int* year, int* month, int* day);
void DosUnpackTime(uint16_t time, int* hour, int* minute, int* second);
