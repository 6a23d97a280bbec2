// The stub's formatter (it stands in for the C library's printf there) gives
// what the C library gives, for every conversion, flag, width, precision and
// length the programs use and for the edge cases around them.
#include <gtest/gtest.h>

#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/format_lone.h"

namespace {

int Lone(char* out, size_t size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = LoneFormat(out, size, format, args);
  va_end(args);
  return n;
}

// Room for three characters and the zero (not a constant, so that the
// compiler does not warn about the cut it is there to test).
volatile size_t CutSize = 4;

// Formats with both and compares text and length, whole and cut short.
#define EXPECT_SAME(format, ...)                                                  \
  do {                                                                            \
    char theirs[256], ours[256];                                                  \
    int want = snprintf(theirs, sizeof theirs, format, __VA_ARGS__);              \
    int got = Lone(ours, sizeof ours, format, __VA_ARGS__);                       \
    EXPECT_EQ(want, got) << format;                                               \
    EXPECT_STREQ(theirs, ours) << format;                                         \
    char cutTheirs[5] = "####", cutOurs[5] = "####";                              \
    snprintf(cutTheirs, CutSize, format, __VA_ARGS__);                            \
    EXPECT_EQ(want, Lone(cutOurs, CutSize, format, __VA_ARGS__)) << format;       \
    EXPECT_EQ(0, memcmp(cutTheirs, cutOurs, sizeof cutOurs)) << format << " cut"; \
  } while (0)

TEST(StubFormat, IntegersAsTheCLibraryFormatsThem) {
  const int ints[] = {0, 1, -1, 7, -42, 99999, INT_MAX, INT_MIN};
  for (int v : ints) {
    EXPECT_SAME("%d|%i", v, v);
    EXPECT_SAME("[%5d] [%-5d] [%05d] [%+d] [% d]", v, v, v, v, v);
    EXPECT_SAME("[%.3d] [%8.3d] [%-8.3d] [%.0d]", v, v, v, v);
    EXPECT_SAME("[%*d] [%-*d] [%.*d]", 6, v, -6, v, 4, v);
    EXPECT_SAME("%u %x %X %o", static_cast<unsigned>(v), static_cast<unsigned>(v),
                static_cast<unsigned>(v), static_cast<unsigned>(v));
    EXPECT_SAME("[%#x] [%#X] [%#o] [%#.0o] [%08X] [%-8x]", static_cast<unsigned>(v),
                static_cast<unsigned>(v), static_cast<unsigned>(v), static_cast<unsigned>(v),
                static_cast<unsigned>(v), static_cast<unsigned>(v));
    EXPECT_SAME("%hd %hhd %hu %hhu", static_cast<short>(v), static_cast<signed char>(v),
                static_cast<unsigned short>(v), static_cast<unsigned char>(v));
  }
  const long longs[] = {0L, 2147483648L, -2147483649L, LONG_MAX, LONG_MIN};
  for (long v : longs) {
    EXPECT_SAME("%ld [%9ld] [%-12ld] %lu %08lX", v, v, v, static_cast<unsigned long>(v),
                static_cast<unsigned long>(v));
    EXPECT_SAME("%lld %llx %zu %jd %td", static_cast<long long>(v),
                static_cast<unsigned long long>(v), static_cast<size_t>(v),
                static_cast<intmax_t>(v), static_cast<ptrdiff_t>(v));
  }
}

TEST(StubFormat, TextCharactersAndPercent) {
  EXPECT_SAME("%s|%10s|%-10s|%.2s|%-6.3s|", "abc", "abc", "abc", "abc", "abcdef");
  EXPECT_SAME(" %-40s %9ld %3u.%1u%%", "SUB\\DEEP\\C.TXT", 5000L, 18u, 2u);
  EXPECT_SAME("%c%c%5c%-3c|", 'A', 0xC4, 'z', '!');
  EXPECT_SAME("\r%77s\r", " ");
  EXPECT_SAME("%s", "");
  EXPECT_SAME("%% %d%%", 5);
  EXPECT_SAME("%p", reinterpret_cast<void*>(0x1234));
}

TEST(StubFormat, WhatItDoesNotFormatIsShownNotMisread) {
  char out[64];
  // A floating-point conversion takes its argument, so that what follows
  // still reads its own.
  EXPECT_EQ(6, Lone(out, sizeof out, "%f %d!", 1.5, 42));
  EXPECT_STREQ("%f 42!", out);
  EXPECT_EQ(3, Lone(out, sizeof out, "ab%"));
  EXPECT_STREQ("ab%", out);
  EXPECT_EQ(3, Lone(out, sizeof out, "%y%d", 7));
  EXPECT_STREQ("%y7", out);
  // A size of 0 writes nothing and still tells the length.
  char untouched = '#';
  EXPECT_EQ(5, Lone(&untouched, 0, "%s", "hello"));
  EXPECT_EQ('#', untouched);
}

}  // namespace
