// The terminal renderer: code page 437 glyphs as UTF-8, attributes as SGR
// colours, diff rendering, and command mode's relative drawing checked on a
// small terminal model that keeps a scrollback.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/term_render.h"

namespace {

TEST(Cp437, GlyphTable) {
  struct Case {
    uint8_t ch;
    const char* utf8;
  };
  const Case cases[] = {
      {0x00, " "},      {0x01, "\u263A"}, {0x02, "\u263B"}, {0x07, "\u2022"}, {0x0D, "\u266A"},
      {0x10, "\u25BA"}, {0x1B, "\u2190"}, {0x1F, "\u25BC"}, {'A', "A"},       {'~', "~"},
      {0x7F, "\u2302"}, {0x80, "\u00C7"}, {0x9E, "\u20A7"}, {0xB0, "\u2591"}, {0xB3, "\u2502"},
      {0xBA, "\u2551"}, {0xBB, "\u2557"}, {0xBC, "\u255D"}, {0xC4, "\u2500"}, {0xC8, "\u255A"},
      {0xC9, "\u2554"}, {0xCD, "\u2550"}, {0xDA, "\u250C"}, {0xD9, "\u2518"}, {0xDB, "\u2588"},
      {0xDF, "\u2580"}, {0xE1, "\u00DF"}, {0xE3, "\u03C0"}, {0xF8, "\u00B0"}, {0xFE, "\u25A0"},
      {0xFF, "\u00A0"},
  };
  for (const Case& c : cases) EXPECT_STREQ(Cp437ToUtf8(c.ch), c.utf8) << (int)c.ch;

  // Every byte has its own glyph (only NUL shares the blank), each one
  // character of valid UTF-8.
  std::set<std::string> seen;
  for (int i = 1; i < 256; i++) {
    std::string g = Cp437ToUtf8((uint8_t)i);
    ASSERT_FALSE(g.empty()) << i;
    uint8_t lead = (uint8_t)g[0];
    size_t want = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : 0;
    EXPECT_EQ(g.size(), want) << i;
    for (size_t k = 1; k < g.size(); k++) EXPECT_EQ((uint8_t)g[k] & 0xC0, 0x80) << i;
    EXPECT_TRUE(seen.insert(g).second) << "duplicate glyph at " << i;
  }
}

TEST(Renderer, AttributesBecomeSgrColours) {
  struct Case {
    uint8_t attr;
    int commandMode;
    ColourMode colours;
    const char* sgr;
  };
  const Case cases[] = {
      // 16 colours: the ANSI codes in the old order (1 blue, 4 red), bright
      // backgrounds through 100-107.
      {0x07, 0, COLOURS_16, "\x1b[37;40m"},
      {0x07, 1, COLOURS_16, "\x1b[0m"},
      {0x1E, 0, COLOURS_16, "\x1b[93;44m"},
      {0x4F, 0, COLOURS_16, "\x1b[97;41m"},
      {0x8F, 0, COLOURS_16, "\x1b[97;100m"},
      {0x70, 0, COLOURS_16, "\x1b[30;47m"},
      {0x3B, 0, COLOURS_16, "\x1b[96;46m"},
      {0xF0, 0, COLOURS_16, "\x1b[30;107m"},
      {0x2A, 1, COLOURS_16, "\x1b[92;42m"},
      {0x51, 0, COLOURS_16, "\x1b[34;45m"},
      {0x66, 0, COLOURS_16, "\x1b[33;43m"},
      {0xC9, 0, COLOURS_16, "\x1b[94;101m"},
      // The VGA palette itself: a menu item (white on light grey), the
      // frame (white on dark grey), brown, and attribute 7 of command mode,
      // which stays the terminal's own.
      {0x7F, 0, COLOURS_24BIT, "\x1b[38;2;255;255;255;48;2;170;170;170m"},
      {0x8F, 0, COLOURS_24BIT, "\x1b[38;2;255;255;255;48;2;85;85;85m"},
      {0x16, 0, COLOURS_24BIT, "\x1b[38;2;170;85;0;48;2;0;0;170m"},
      {0x07, 1, COLOURS_24BIT, "\x1b[0m"},
      {0x07, 0, COLOURS_24BIT, "\x1b[38;2;170;170;170;48;2;0;0;0m"},
      // Nearest of the cube and grey ramp, never the terminal's first 16.
      {0x7F, 0, COLOURS_256, "\x1b[38;5;231;48;5;248m"},
      {0x8E, 0, COLOURS_256, "\x1b[38;5;227;48;5;240m"},
      {0x4F, 0, COLOURS_256, "\x1b[38;5;231;48;5;124m"},
      {0x07, 1, COLOURS_256, "\x1b[0m"},
  };
  for (const Case& c : cases) {
    std::string out;
    RenderAttr(c.attr, c.commandMode, c.colours, &out);
    EXPECT_EQ(out, c.sgr) << std::hex << (int)c.attr << " mode " << (int)c.colours;
  }
  const int nearest[16] = {16, 19, 34, 37, 124, 127, 130, 248, 240, 63, 83, 87, 203, 207, 227, 231};
  for (int i = 0; i < 16; i++) EXPECT_EQ(VgaTo256(i), nearest[i]) << i;
}

// The environment a terminal gives decides the colours; PEL_COLORS wins.
TEST(Renderer, ColourModeFromTheEnvironment) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> env;
    ColourMode want;
  };
  const Case cases[] = {
      {{{"TERM", "xterm"}}, COLOURS_16},
      {{}, COLOURS_16},
      {{{"TERM", "xterm-256color"}}, COLOURS_256},
      {{{"TERM", "xterm-256color"}, {"COLORTERM", "truecolor"}}, COLOURS_24BIT},
      {{{"TERM", "xterm"}, {"COLORTERM", "24bit"}}, COLOURS_24BIT},
      {{{"TERM", "xterm-direct"}}, COLOURS_24BIT},
      {{{"TERM", "xterm-kitty"}}, COLOURS_24BIT},
      {{{"TERM", "xterm"}, {"XTERM_VERSION", "XTerm(390)"}}, COLOURS_24BIT},
      {{{"TERM", "xterm"}, {"XTERM_VERSION", "XTerm(297)"}}, COLOURS_16},
      {{{"TERM", "xterm-256color"}, {"VTE_VERSION", "7600"}}, COLOURS_24BIT},
      {{{"TERM", "xterm-256color"}, {"VTE_VERSION", "3405"}}, COLOURS_256},
      {{{"TERM", "screen-256color"}, {"TMUX", "/tmp/tmux-0/default,1,0"}}, COLOURS_24BIT},
      {{{"TERM", "screen"}}, COLOURS_16},
      {{{"TERM", "xterm-256color"}, {"TERM_PROGRAM", "iTerm.app"}}, COLOURS_24BIT},
      {{{"TERM", "xterm-256color"}, {"TERM_PROGRAM", "Apple_Terminal"}}, COLOURS_256},
      {{{"TERM", "xterm-256color"}, {"COLORTERM", "truecolor"}, {"PEL_COLORS", "16"}},
       COLOURS_16},
      {{{"TERM", "xterm"}, {"PEL_COLORS", "256"}}, COLOURS_256},
      {{{"TERM", "linux"}, {"PEL_COLORS", "24bit"}}, COLOURS_24BIT},
      {{{"TERM", "xterm-256color"}, {"PEL_COLORS", "lots"}}, COLOURS_256},  // not a mode: ignored
  };
  static const std::vector<std::pair<std::string, std::string>>* current;
  for (const Case& c : cases) {
    current = &c.env;
    ColourMode got = ChooseColourMode([](const char* name) -> const char* {
      for (const auto& kv : *current)
        if (kv.first == name) return kv.second.c_str();
      return nullptr;
    });
    std::string trace;
    for (const auto& kv : c.env) trace += kv.first + "=" + kv.second + " ";
    EXPECT_EQ(got, c.want) << trace;
  }
}

struct Page {
  uint8_t cells[SCREEN_ROWS * SCREEN_COLS * 2];
  Page() { Clear(); }
  void Clear() {
    for (int i = 0; i < SCREEN_ROWS * SCREEN_COLS; i++) {
      cells[i * 2] = ' ';
      cells[i * 2 + 1] = 7;
    }
  }
  void Put(int col, int row, const char* text, uint8_t attr) {
    for (; *text; text++, col++) {
      cells[row * 160 + col * 2] = (uint8_t)*text;
      cells[row * 160 + col * 2 + 1] = attr;
    }
  }
  void ScrollUp() {
    memmove(cells, cells + 160, sizeof cells - 160);
    for (int c = 0; c < SCREEN_COLS; c++) {
      cells[24 * 160 + c * 2] = ' ';
      cells[24 * 160 + c * 2 + 1] = 7;
    }
  }
};

TEST(Renderer, DrawsOnlyChangedCells) {
  TermScreen s;
  RenderInit(&s, 0);
  Page page;
  std::string out;
  RenderPage(&s, page.cells, &out);
  // The first frame draws every cell.
  size_t blanks = 0;
  for (char ch : out) blanks += ch == ' ';
  EXPECT_EQ(blanks, (size_t)(SCREEN_ROWS * SCREEN_COLS));
  out.clear();
  RenderPage(&s, page.cells, &out);
  EXPECT_EQ(out, "");

  page.Put(10, 5, "XY", 7);
  RenderPage(&s, page.cells, &out);
  EXPECT_EQ(out, "\x1b[6;11HXY");
  out.clear();
  page.Put(12, 5, "Z", 0x4F);  // right after the last cell: no move needed
  RenderPage(&s, page.cells, &out);
  EXPECT_EQ(out, "\x1b[97;41mZ");
  out.clear();
  page.Put(0, 24, "\xC9", 0x4F);
  page.Put(79, 24, "\xBC", 0x4F);
  RenderPage(&s, page.cells, &out);
  EXPECT_EQ(out, "\x1b[25;1H\u2554\x1b[25;80H\u255D");
  out.clear();
  // Cursor: shown, shaped and placed; unchanged next time.
  RenderCursor(&s, 4, 2, CURSOR_BLOCK, &out);
  EXPECT_EQ(out, "\x1b[3;5H\x1b[2 q\x1b[?25h");
  out.clear();
  RenderCursor(&s, 4, 2, CURSOR_BLOCK, &out);
  EXPECT_EQ(out, "");
  RenderCursor(&s, 4, 2, CURSOR_OFF, &out);
  EXPECT_EQ(out, "\x1b[?25l");
}

// A terminal model for the sequences the renderer writes in command mode:
// a grid of glyphs, a cursor, relative motion, line feeds that scroll into
// a scrollback, erase to end of line. Autowrap is off.
struct Terminal {
  int rows, cols, r = 0, c = 0;
  bool absolute = false;  // the full screen may place the cursor anywhere
  int attr = 7;           // the colours in force, read back into an attribute
  std::vector<std::vector<std::string>> grid;
  std::vector<std::vector<int>> attrs;
  std::vector<std::string> scrollback;
  Terminal(int rows_, int cols_) : rows(rows_), cols(cols_) {
    grid.assign(rows, std::vector<std::string>(cols, " "));
    attrs.assign(rows, std::vector<int>(cols, 7));
  }
  // SGR back to an attribute: "0" is the terminal's own colours (7).
  void Sgr(const std::string& params) {
    if (params == "0") {
      attr = 7;
      return;
    }
    int fg = 0, bg = 0;
    ASSERT_EQ(sscanf(params.c_str(), "%d;%d", &fg, &bg), 2) << params;
    static const int dos[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    int f = fg >= 90 ? 8 + dos[fg - 90] : dos[fg - 30];
    int b = bg >= 100 ? 8 + dos[bg - 100] : dos[bg - 40];
    attr = b << 4 | f;
  }
  std::string Line(int row) const {
    std::string s;
    for (const std::string& g : grid[row]) s += g;
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }
  void Feed(const std::string& out) {
    for (size_t i = 0; i < out.size();) {
      uint8_t b = (uint8_t)out[i];
      if (b == 0x1b) {
        ASSERT_LT(i + 1, out.size());
        ASSERT_EQ(out[i + 1], '[') << "only CSI sequences are expected";
        size_t j = i + 2;
        std::string params;
        while (j < out.size() && !((uint8_t)out[j] >= 0x40 && (uint8_t)out[j] <= 0x7E))
          params += out[j++];
        ASSERT_LT(j, out.size());
        char fin = out[j];
        int n = params.empty() ? 1 : atoi(params.c_str());
        switch (fin) {
          case 'A':
            r -= n;
            break;
          case 'B':
            r += n;
            break;
          case 'G':
            c = n - 1;
            break;
          case 'K':
            for (int k = c; k < cols; k++) {
              grid[r][k] = " ";
              attrs[r][k] = attr;
            }
            break;
          case 'm':
            Sgr(params);
            break;
          case 'H':
            ASSERT_TRUE(absolute) << "command mode must not place the cursor absolutely";
            ASSERT_EQ(sscanf(params.c_str(), "%d;%d", &r, &c), 2);
            r--;
            c--;
            break;
          default:
            FAIL() << "unexpected final " << fin;
        }
        ASSERT_GE(r, 0);
        ASSERT_LT(r, rows);
        i = j + 1;
      } else if (b == '\r') {
        c = 0;
        i++;
      } else if (b == '\n') {
        if (++r == rows) {
          scrollback.push_back(Line(0));
          grid.erase(grid.begin());
          grid.push_back(std::vector<std::string>(cols, " "));
          attrs.erase(attrs.begin());
          attrs.push_back(std::vector<int>(cols, attr));
          r = rows - 1;
        }
        i++;
      } else {
        ASSERT_GE(b, 0x20) << "control byte in the output";
        size_t len = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : 3;
        grid[r][c] = out.substr(i, len);
        attrs[r][c] = attr;
        if (c < cols - 1) c++;
        i += len;
      }
    }
  }
};

TEST(Renderer, CommandModeListingScrollsIntoScrollback) {
  Terminal term(30, 90);
  // Earlier output above the line where the command's output begins.
  for (int i = 0; i < 8; i++) term.Feed("prompt " + std::to_string(i) + "\r\n");
  TermScreen s;
  RenderInit(&s, 1);
  Page page;
  std::string out;
  // A console writing "line N\r\n" at the page's cursor row, scrolling the
  // whole page when it runs off the last row, drawing from time to time.
  int row = 0;
  for (int i = 0; i < 60; i++) {
    page.Put(0, row, ("line " + std::to_string(i)).c_str(), i % 3 ? 7 : 0x1E);
    if (++row == SCREEN_ROWS) {
      RenderScrollUp(&s, page.cells, 1, &out);
      page.ScrollUp();
      row = SCREEN_ROWS - 1;
    }
    if (i % 7 == 0) RenderPage(&s, page.cells, &out);
  }
  RenderPage(&s, page.cells, &out);
  RenderFinish(&s, &out);
  term.Feed(out);
  ASSERT_FALSE(HasFatalFailure());

  std::vector<std::string> all = term.scrollback;
  for (int i = 0; i < term.rows; i++) all.push_back(term.Line(i));
  // The prompts, then every line once and in order, then the cursor on a
  // fresh line below the last one.
  std::vector<std::string> want;
  for (int i = 0; i < 8; i++) want.push_back("prompt " + std::to_string(i));
  for (int i = 0; i < 60; i++) want.push_back("line " + std::to_string(i));
  size_t at = 0;
  while (at < all.size() && all[at].empty()) at++;  // the terminal's unused top rows
  for (size_t k = 0; k < want.size(); k++) {
    ASSERT_LT(at + k, all.size());
    EXPECT_EQ(all[at + k], want[k]) << k;
  }
  // The cursor sits on the blank row right below the last line, not on a
  // further new line.
  EXPECT_EQ(term.c, 0);
  EXPECT_EQ(term.Line(term.r), "");
  EXPECT_EQ(term.Line(term.r - 1), "line 59");
  EXPECT_EQ(all.size(), at + want.size() + 1 + (size_t)(term.rows - 1 - term.r));
}

TEST(Renderer, CommandModeShortOutputUsesOnlyItsRows) {
  Terminal term(30, 80);
  term.Feed("$ pel l ARCH\r\n");
  TermScreen s;
  RenderInit(&s, 1);
  Page page;
  page.Put(0, 0, "first", 7);
  page.Put(2, 2, "\xC4\xC4 third", 0x0F);
  std::string out;
  RenderPage(&s, page.cells, &out);
  EXPECT_EQ(s.Rows, 3);
  // Drawing again changes nothing; a change on row 1 moves up relatively.
  std::string again;
  RenderPage(&s, page.cells, &again);
  EXPECT_EQ(again, "");
  page.Put(4, 1, "second", 7);
  RenderPage(&s, page.cells, &out);
  EXPECT_EQ(s.Rows, 3);
  RenderFinish(&s, &out);
  term.Feed(out);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(term.Line(0), "$ pel l ARCH");
  EXPECT_EQ(term.Line(1), "first");
  EXPECT_EQ(term.Line(2), "    second");
  EXPECT_EQ(term.Line(3), "  \u2500\u2500 third");
  EXPECT_EQ(term.r, 4);
  EXPECT_EQ(term.c, 0);
  EXPECT_TRUE(term.scrollback.empty());
}

// The terminal shows exactly the page: every glyph and every attribute.
void ExpectShows(const Terminal& term, const Page& page, const char* what) {
  int wrong = 0;
  for (int r = 0; r < SCREEN_ROWS && wrong < 5; r++)
    for (int c = 0; c < SCREEN_COLS && wrong < 5; c++) {
      uint8_t ch = page.cells[r * 160 + c * 2], at = page.cells[r * 160 + c * 2 + 1];
      if (term.grid[r][c] != Cp437ToUtf8(ch) || term.attrs[r][c] != at) {
        ADD_FAILURE() << what << ": cell " << c << "," << r << " shows " << term.grid[r][c] << "/"
                      << term.attrs[r][c] << ", page has " << (int)ch << "/" << (int)at;
        wrong++;
      }
    }
}

uint32_t NextRandom(uint32_t* seed) {
  *seed = *seed * 1103515245u + 12345u;
  return *seed >> 8;
}

// Random changes, frame after frame: the diff keeps the terminal equal to
// the page, in both modes (command mode with whole-page scrolls too).
TEST(Renderer, RandomFramesKeepTheTerminalEqualToThePage) {
  for (int commandMode = 0; commandMode <= 1; commandMode++) {
    Terminal term(SCREEN_ROWS, SCREEN_COLS);
    term.absolute = !commandMode;
    TermScreen s;
    RenderInit(&s, commandMode);
    Page page;
    uint32_t seed = 99 + commandMode;
    for (int frame = 0; frame < 300; frame++) {
      std::string out;
      int changes = (int)(NextRandom(&seed) % 40);
      for (int k = 0; k < changes; k++) {
        uint32_t v = NextRandom(&seed);
        int col = (int)(v % SCREEN_COLS);
        int row = (int)((v >> 7) % SCREEN_ROWS);
        if (v % 5 == 0) col = SCREEN_COLS - 1;  // the edge column, often
        page.cells[row * 160 + col * 2] = (uint8_t)NextRandom(&seed);
        page.cells[row * 160 + col * 2 + 1] = (uint8_t)(v % 3 ? 7 : NextRandom(&seed));
      }
      if (commandMode && NextRandom(&seed) % 6 == 0) {
        int lines = 1 + (int)(NextRandom(&seed) % 3);
        RenderScrollUp(&s, page.cells, lines, &out);
        for (int i = 0; i < lines; i++) page.ScrollUp();
      }
      RenderPage(&s, page.cells, &out);
      term.Feed(out);
      ASSERT_FALSE(HasFailure()) << "frame " << frame;
      if (!commandMode || s.Rows == SCREEN_ROWS) {
        ExpectShows(term, page, commandMode ? "command mode" : "full screen");
        ASSERT_FALSE(HasFailure()) << "frame " << frame;
      }
    }
    if (commandMode) {
      EXPECT_EQ(s.Rows, SCREEN_ROWS);
      EXPECT_GT(term.scrollback.size(), 0u);
    }
  }
}

}  // namespace
