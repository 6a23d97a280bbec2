// Shared set-up of the screen and dialog tests: a fresh headless page, the
// program-wide records back at their start values, and a way to look at the
// screen while a dialog waits for the user.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/console.h"
#include "platform/ui_support.h"
#include "records/globals.h"
#include "ui/dialogs.h"
#include "ui/menus.h"
#include "ui/progress.h"
#include "ui/screen.h"

// Copies of the page taken on chosen passes of a dialog's wait loop.
struct PageShot {
  uint8_t Cells[SCREEN_COLS * SCREEN_ROWS * 2];
  uint8_t Char(int col, int row) const { return Cells[row * 160 + col * 2]; }
  uint8_t Attr(int col, int row) const { return Cells[row * 160 + col * 2 + 1]; }
  std::string Text(int row, int left, int right) const {
    std::string s;
    for (int c = left; c <= right; ++c) s.push_back((char)Char(c, row));
    return s;
  }
};

struct ShotState {
  std::vector<PageShot> Shots;
  int Passes;
  // Called with the pass number before the shot is taken; the test may
  // change the scripted state there (release ALT, ...).
  void (*OnPass)(int pass);
};
inline ShotState Shots;

inline void TakeShot() {
  Shots.Passes++;
  if (Shots.OnPass) Shots.OnPass(Shots.Passes);
  PageShot shot;
  memcpy(shot.Cells, TextPage(), sizeof shot.Cells);
  Shots.Shots.push_back(shot);
}

inline void ResetUi() {
  PlatformStartHeadless();
  for (int i = 0; i < WINDOW_SLOTS; ++i) {
    free(Windows.Saved[i]);
    Windows.Saved[i] = nullptr;
  }
  Focused = FocusedButton{};
  Mouse = MouseState{0, 3, 3, 0, 0};
  ScrollThumb = 0;
  Layout = DialogLayout{32, 11, 20, 0, 0, 5, 62, 10, 0x78};
  UiHooks = DialogHooks{nullptr, nullptr, TakeShot};
  Menus = MenuState{0, 0};
  Commands = CommandTable{};
  Progress = ProgressState{0};
  StopHooks = ProgressHooks{nullptr};
  memset(&Op, 0, sizeof Op);
  memset(&Prog, 0, sizeof Prog);
  Shots.Shots.clear();
  Shots.Passes = 0;
  Shots.OnPass = nullptr;
  HeadlessClearReport();
  HeadlessClearTranscript();
}

// Fills the whole page with one character and attribute.
inline void FillPage(uint8_t ch, uint8_t attr) {
  uint8_t* page = TextPage();
  for (int i = 0; i < SCREEN_COLS * SCREEN_ROWS; ++i) {
    page[i * 2] = ch;
    page[i * 2 + 1] = attr;
  }
}

// A page where every cell differs from its neighbours, to prove restores.
inline void PatternPage() {
  uint8_t* page = TextPage();
  for (int i = 0; i < SCREEN_COLS * SCREEN_ROWS; ++i) {
    page[i * 2] = (uint8_t)('A' + i % 26);
    page[i * 2 + 1] = (uint8_t)(i % 251);
  }
}

inline std::vector<uint8_t> PageCopy() {
  return std::vector<uint8_t>(TextPage(), TextPage() + SCREEN_COLS * SCREEN_ROWS * 2);
}

inline std::string RowText(int row, int left, int right) {
  char buf[90];
  HeadlessRowText(row, left, right, buf);
  return buf;
}

class UiTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetUi(); }
  void TearDown() override { ResetUi(); }
};
