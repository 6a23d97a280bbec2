// BIOS services: the timer tick count, the keyboard flag bytes, the clock.
#include "platform/bios.h"

#include <ctime>

#include "platform/term.h"

// The timer runs at 1193180 / 65536 Hz (about 18.2), so a day holds exactly
// 0x1800B0 ticks and the count starts again from 0 at midnight.
static const uint64_t MS_PER_DAY = 86400000;

uint32_t BiosTicks() {
  BackendShowIfDue();
  uint64_t ms = (BackendMidnightOffsetMs() + BackendClockMs()) % MS_PER_DAY;
  uint64_t ticks = ms * 1193180 / 65536000;
  return (uint32_t)(ticks < 0x1800B0 ? ticks : 0x1800AF);
}

uint8_t BiosKeyFlags() {
  return BackendKeyFlags();
}
uint8_t BiosKeyFlags2() {
  return BackendKeyFlags2();
}

void BiosGetDateTime(BiosDateTime* dt) {
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  time_t now = ts.tv_sec;
  struct tm lt;
  localtime_r(&now, &lt);
  int year = lt.tm_year + 1900;
  dt->year = (uint16_t)(year < 1980 ? 1980 : (year > 2107 ? 2107 : year));
  dt->month = (uint8_t)(lt.tm_mon + 1);
  dt->day = (uint8_t)lt.tm_mday;
  dt->hour = (uint8_t)lt.tm_hour;
  dt->minute = (uint8_t)lt.tm_min;
  dt->second = (uint8_t)(lt.tm_sec > 59 ? 59 : lt.tm_sec);
  dt->hundredths = (uint8_t)(ts.tv_nsec / 10000000);
}
