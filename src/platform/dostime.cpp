// DOS date and time words: date = day (bits 0-4), month (5-8), year - 1980
// (9-15); time = seconds / 2 (0-4), minutes (5-10), hours (11-15). Host
// times are local time; what the words cannot hold is clamped to 1980..2107.
#include <time.h>

#include "platform/bios.h"
#include "platform/dos_time.h"

static int Clamp(int v, int lo, int hi) {
  return v < lo ? lo : (v > hi ? hi : v);
}

uint16_t DosPackDate(int year, int month, int day) {
  if (year < 1980) return (uint16_t)((1 << 5) | 1);
  if (year > 2107) return (uint16_t)((127 << 9) | (12 << 5) | 31);
  month = Clamp(month, 1, 12);
  day = Clamp(day, 1, 31);
  return (uint16_t)(((year - 1980) << 9) | (month << 5) | day);
}

uint16_t DosPackTime(int hour, int minute, int second) {
  hour = Clamp(hour, 0, 23);
  minute = Clamp(minute, 0, 59);
  second = Clamp(second, 0, 59);
  return (uint16_t)((hour << 11) | (minute << 5) | (second / 2));
}

void DosUnpackDate(uint16_t date, int* year, int* month, int* day) {
  if (year) *year = 1980 + (date >> 9);
  if (month) *month = (date >> 5) & 0x0F;
  if (day) *day = date & 0x1F;
}

void DosUnpackTime(uint16_t time, int* hour, int* minute, int* second) {
  if (hour) *hour = time >> 11;
  if (minute) *minute = (time >> 5) & 0x3F;
  if (second) *second = (time & 0x1F) * 2;
}

void DosTimeFromHost(time_t t, uint16_t* date, uint16_t* time) {
  struct tm tm;
  uint16_t d, w;
  if (!localtime_r(&t, &tm) || tm.tm_year + 1900 < 1980) {
    d = DosPackDate(1980, 1, 1);
    w = 0;
  } else if (tm.tm_year + 1900 > 2107) {
    d = DosPackDate(2107, 12, 31);
    w = DosPackTime(23, 59, 58);
  } else {
    d = DosPackDate(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
    w = DosPackTime(tm.tm_hour, tm.tm_min, tm.tm_sec);
  }
  if (date) *date = d;
  if (time) *time = w;
}

// Seconds the local time is ahead of UTC at t.
static long OffsetAt(time_t t) {
  struct tm tm;
  return localtime_r(&t, &tm) ? tm.tm_gmtoff : 0;
}

time_t DosTimeToHost(uint16_t date, uint16_t time) {
  int y, mo, d, h, mi, s;
  DosUnpackDate(date, &y, &mo, &d);
  DosUnpackTime(time, &h, &mi, &s);
  struct tm tm = {};
  tm.tm_year = y - 1900;
  tm.tm_mon = Clamp(mo, 1, 12) - 1;
  tm.tm_mday = Clamp(d, 1, 31);
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  tm.tm_isdst = -1;
  // The zone's offset from the host's tables, which are read once: mktime
  // would look at the zone file again for every call. Only near a change
  // of offset, where a local time can be missing or twice there, is it
  // left to mktime.
  struct tm asUtc = tm;
  time_t fields = timegm(&asUtc);
  time_t t = fields - OffsetAt(fields);
  if (OffsetAt(t - 7200) == fields - t && OffsetAt(t + 7200) == fields - t) return t;
  return mktime(&tm);
}
