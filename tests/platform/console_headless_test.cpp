// The headless back-end's scripted keys and mouse, virtual clock and BIOS
// ticks, the mouse driver services, and the plain back-end's text form.
#include <gtest/gtest.h>

#include <string>

#include "platform/backend.h"
#include "platform/bios.h"
#include "platform/console.h"
#include "platform/mouse.h"
#include "platform/plain_text.h"
#include "platform/term.h"

namespace {

class HeadlessTest : public ::testing::Test {
 protected:
  void SetUp() override { PlatformStartHeadless(); }
};

TEST_F(HeadlessTest, KeysComeInOrderAndEmptyQueueReadsEsc) {
  HeadlessPushText("a\r");
  HeadlessPushExtended(0x3B);
  EXPECT_EQ(HeadlessPending(), 4);
  EXPECT_EQ(KeyAvailable(), 1);
  EXPECT_EQ(ReadKey(), 'a');
  EXPECT_EQ(ReadKey(), 13);
  EXPECT_EQ(ReadKey(), 0);
  EXPECT_EQ(KeyAvailable(), 1);  // the scan code still waits
  EXPECT_EQ(ReadKey(), 0x3B);
  EXPECT_EQ(KeyAvailable(), 0);
  EXPECT_EQ(ReadKey(), 27);
  EXPECT_EQ(ReadKey(), 27);
  EXPECT_EQ(HeadlessPending(), 0);
}

TEST_F(HeadlessTest, MouseEventsKeepTheirPlaceAmongKeys) {
  HeadlessSetMousePresent(1);
  ASSERT_EQ(MouseDrvReset(), 0xFFFF);
  HeadlessPushMouse(10, 4, 1);
  HeadlessPushMouse(11, 4, 0);
  HeadlessPushKey('x');
  // A key behind a mouse event does not count as waiting yet.
  EXPECT_EQ(KeyAvailable(), 0);
  int x = -1, y = -1;
  EXPECT_EQ(MouseDrvState(&x, &y), 1);
  EXPECT_EQ(x, 80);
  EXPECT_EQ(y, 32);
  EXPECT_EQ(MouseDrvState(&x, &y), 0);
  EXPECT_EQ(x, 88);
  EXPECT_EQ(KeyAvailable(), 1);
  // The state stays after the last event is taken.
  EXPECT_EQ(ReadKey(), 'x');
  EXPECT_EQ(MouseDrvState(&x, &y), 0);
  EXPECT_EQ(x, 88);
  EXPECT_EQ(y, 32);
}

TEST_F(HeadlessTest, ReadKeyAndKeyPollsGetPastMouseEvents) {
  HeadlessSetMousePresent(1);
  HeadlessPushMouse(2, 3, 2);
  HeadlessPushKey('k');
  EXPECT_EQ(ReadKey(), 'k');
  int x, y;
  EXPECT_EQ(MouseDrvState(&x, &y), 2);  // ReadKey took the mouse event on its way
  EXPECT_EQ(y, 24);

  // A keyboard-only wait gets past a mouse event after enough polls.
  HeadlessPushMouse(5, 5, 0);
  HeadlessPushKey('m');
  int polls = 0;
  while (!KeyAvailable() && polls < 1000) polls++;
  EXPECT_LT(polls, 1000);
  EXPECT_GT(polls, 1);
  EXPECT_EQ(ReadKey(), 'm');
}

TEST_F(HeadlessTest, HeldButtonIsReleasedWhenNothingIsLeft) {
  HeadlessSetMousePresent(1);
  HeadlessPushMouse(1, 1, 1);
  int x, y, polls = 0;
  while (MouseDrvState(&x, &y) != 0 && polls < 5000) polls++;
  EXPECT_GE(polls, 100);  // held for a good while, as the script asked
  EXPECT_LT(polls, 5000);
}

TEST_F(HeadlessTest, NoMouseUnlessTheTestAsks) {
  EXPECT_EQ(MouseDrvReset(), 0);
  HeadlessPushMouse(3, 3, 1);
  int x = 7, y = 7;
  EXPECT_EQ(MouseDrvState(&x, &y), 0);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(HeadlessPending(), 1);
}

TEST_F(HeadlessTest, HideCountAndSetPosition) {
  HeadlessSetMousePresent(1);
  ASSERT_EQ(MouseDrvReset(), 0xFFFF);
  EXPECT_EQ(MouseDrvHideCount(), 1);
  MouseDrvShow();
  EXPECT_EQ(MouseDrvHideCount(), 0);
  MouseDrvShow();  // never below shown
  EXPECT_EQ(MouseDrvHideCount(), 0);
  MouseDrvHide();
  MouseDrvHide();
  EXPECT_EQ(MouseDrvHideCount(), 2);
  MouseDrvShow();
  EXPECT_EQ(MouseDrvHideCount(), 1);
  EXPECT_EQ(MouseDrvReset(), 0xFFFF);
  EXPECT_EQ(MouseDrvHideCount(), 1);
  // A new headless start forgets the shows and hides of the one before.
  MouseDrvShow();
  PlatformStartHeadless();
  EXPECT_EQ(MouseDrvHideCount(), 1);
  HeadlessSetMousePresent(1);

  struct Case {
    int px, py, wantX, wantY;
  };
  const Case cases[] = {{368, 8, 368, 8}, {375, 15, 368, 8}, {-20, 900, 0, 192}, {900, -1, 632, 0}};
  for (const Case& c : cases) {
    MouseDrvSetPos(c.px, c.py);
    int x, y;
    MouseDrvState(&x, &y);
    EXPECT_EQ(x, c.wantX) << c.px;
    EXPECT_EQ(y, c.wantY) << c.py;
  }
}

TEST_F(HeadlessTest, VirtualClockDrivesDelayAndTicks) {
  EXPECT_EQ(HeadlessClockMs(), 0u);
  EXPECT_EQ(BiosTicks(), 0u);
  Delay(100);
  EXPECT_EQ(HeadlessClockMs(), 100u);
  EXPECT_EQ(BiosTicks(), 1u);  // about 18.2 Hz: a tick every 54.9 ms
  struct Case {
    uint64_t ms;
    uint32_t ticks;
  };
  const Case cases[] = {
      {0, 0},
      {54, 0},
      {55, 1},
      {1000, 18},
      {10000, 182},
      {3600000, 65543},
      {86399999, 0x1800B0 - 1},  // just before midnight
      {86400000 + 550, 10},      // the count starts again at midnight
  };
  for (const Case& c : cases) {
    PlatformStartHeadless();
    HeadlessAdvanceMs(c.ms);
    EXPECT_EQ(BiosTicks(), c.ticks) << c.ms;
  }
}

TEST_F(HeadlessTest, KeyFlagsComeFromTheScript) {
  EXPECT_EQ(BiosKeyFlags(), 0);
  HeadlessSetKeyFlags(KF_ALT);
  EXPECT_EQ(BiosKeyFlags() & KF_ALT, KF_ALT);
  HeadlessSetKeyFlags2(0x80);
  EXPECT_EQ(BiosKeyFlags2(), 0x80);
  PlatformStartHeadless();
  EXPECT_EQ(BiosKeyFlags(), 0);
  EXPECT_EQ(BiosKeyFlags2(), 0);
}

TEST_F(HeadlessTest, DateTimeIsPlausible) {
  BiosDateTime dt;
  BiosGetDateTime(&dt);
  EXPECT_GE(dt.year, 2020);
  EXPECT_LE(dt.year, 2107);
  EXPECT_GE(dt.month, 1);
  EXPECT_LE(dt.month, 12);
  EXPECT_GE(dt.day, 1);
  EXPECT_LE(dt.day, 31);
  EXPECT_LE(dt.hour, 23);
  EXPECT_LE(dt.minute, 59);
  EXPECT_LE(dt.second, 59);
  EXPECT_LE(dt.hundredths, 99);
}

TEST(PlainText, ConsoleBytesBecomeUtf8Text) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"abc\r\n", "abc\r\n"},
      {"Total 3 files\r", "Total 3 files\r"},
      {"a\bb", "a\bb"},
      {"ring\a!", "ring!"},
      {"\x01\x0d\x0a", "\xE2\x98\xBA\r\n"},
      {"\t", "\xE2\x97\x8B"},
      {"\x1b[31m", "\xE2\x86\x90[31m"},  // an escape byte never reaches the terminal
      {"\xC9\xCD\xBB", "\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97"},
      {"\x7f", "\xE2\x8C\x82"},
      {"\x82t\xE9", "\xC3\xA9t\xCE\x98"},
      {std::string("a\0b", 3), "a b"},
  };
  for (const Case& c : cases) {
    std::string out;
    PlainTextToUtf8(c.in.data(), c.in.size(), &out);
    EXPECT_EQ(out, c.out) << c.in;
  }
}

}  // namespace
