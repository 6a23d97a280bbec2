// The ratio rule, the status lines of the three kinds, the bars, the spinner
// thresholds and the total bar.
#include "engine/engine.h"
#include "support/ui_fixture.h"

namespace {

class ProgressTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    Io.BytesRead = Io.BytesWritten = Io.PackedSize = Io.SourceRead = 0;
    Io.LastBlockType = 2;
    ConWindow(4, 3, 77, 17);
    ConTextAttr(0x8F);
  }
  std::string Printed() {
    std::string s = HeadlessTranscript();
    HeadlessClearTranscript();
    return s;
  }
};

std::string Pad(const std::string& s, size_t n) {
  return s + std::string(n - s.size(), ' ');
}

}  // namespace

TEST_F(ProgressTest, RatioRule) {
  struct Case {
    uint32_t a, b, permille;
  };
  const Case cases[] = {
      {456, 1000, 456},
      {0, 0, 0},
      {7, 0, 7000},              // a divisor of 0 counts as 1
      {1000000, 4000000, 250},   // not above 1,000,000: no scaling
      {2000000, 4000000, 500},   // scaled: 2000 * 1000 / 4000
      {4000001, 1000, 4000000},  // 4000 * 1000 / 1
      {5000000, 999, 5000000},   // b becomes 0, taken as 1
      {4294967295u, 4294967295u, 1000},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Permille(c.a, c.b), c.permille) << c.a << "/" << c.b;
    EXPECT_EQ(Percent(c.a, c.b), c.permille / 10) << c.a << "/" << c.b;
  }
}

std::string FileLabel(const std::string& name, const char* percent) {
  return " " + Pad(name, 15) + std::string(14, ' ') + percent + "%";
}

TEST_F(ProgressTest, PercentBarFillsAndLabels) {
  struct Case {
    int x, percent, filled;
    const char* label;
    std::string text;
  };
  const Case cases[] = {
      {3, 0, 0, "readme.txt", FileLabel("README.TXT", "  0")},
      {3, 50, 16, "a.b", FileLabel("A.B", " 50")},
      {3, 100, 33, "x", FileLabel("X", "100")},
      {3, 150, 33, "x", FileLabel("X", "100")},  // above 100: full, says 100
      {3, -5, 0, "x", FileLabel("X", " -5")},
      // A name longer than the field of 15 is cut to it.
      {3, 9, 2, "abcdefghijklmnopq.rs", FileLabel("ABCDEFGHIJKLMNO", "  9")},
      {42, 66, 21, "3", " Files            3        66%"},
      // A total text longer than its field of 12 is written whole.
      {42, 7, 2, "3     from 70    ", " Files 3     from 70             7%"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ResetUi();
    FillPage('.', 0x07);
    DrawPercentBar(c.x, 21, 0x82, c.percent, c.label, 0);
    for (int i = 1; i <= 33; ++i) {
      if (i <= c.filled) {
        EXPECT_EQ(HeadlessChar(c.x + i, 21), 0xDB) << i;
        EXPECT_EQ(HeadlessAttr(c.x + i, 21), 0x82) << i;
      } else {
        EXPECT_EQ(HeadlessChar(c.x + i, 21), '.') << i;
      }
    }
    EXPECT_EQ(HeadlessChar(c.x, 21), '.');
    int len = (int)c.text.size();
    EXPECT_EQ(RowText(20, c.x, c.x + len - 1), c.text);
    EXPECT_EQ(HeadlessAttr(c.x, 20), 0x8E);
    EXPECT_EQ(HeadlessChar(c.x + len, 20), '.');
  }
}

TEST_F(ProgressTest, YellowCellsStayAndNoTextLeavesTheLabel) {
  FillPage('.', 0x07);
  DrawPercentBar(3, 21, 0x8E, 30, "f", 1);  // the packed part in yellow
  EXPECT_EQ(RowText(20, 3, 10), "........");
  DrawPercentBar(3, 21, 0x82, 60, "f", 0);
  for (int i = 1; i <= 9; ++i) EXPECT_EQ(HeadlessAttr(3 + i, 21), 0x8E) << i;
  for (int i = 10; i <= 19; ++i) EXPECT_EQ(HeadlessAttr(3 + i, 21), 0x82) << i;
  EXPECT_EQ(HeadlessChar(23, 21), '.');
}

TEST_F(ProgressTest, ClearingTheBars) {
  FillPage('.', 0x1F);
  ClearFileBar(0x8E);
  ClearTotalBar(0x8E);
  for (int x = 0; x < 80; ++x) {
    bool file = x >= 4 && x <= 36, total = x >= 43 && x <= 75;
    EXPECT_EQ(HeadlessChar(x, 21), file || total ? 0xB1 : '.') << x;
    EXPECT_EQ(HeadlessAttr(x, 21), file || total ? 0x07 : 0x1F) << x;
  }
  EXPECT_EQ(RowText(20, 32, 37), ".  0%.");
  EXPECT_EQ(RowText(20, 71, 76), ".  0%.");
  EXPECT_EQ(HeadlessAttr(33, 20), 0x8E);
}

TEST_F(ProgressTest, PackLineSpinnerFromOneHundredThousandBytes) {
  struct Case {
    uint32_t size;
    uint8_t volume, multi;
    bool spins;
  };
  const Case cases[] = {
      {99999, 0, 0, false},
      {100000, 0, 0, true},
      {100000, 3, 0, false},
      {100000, 0, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    ResetUi();
    Io.LastBlockType = 2;
    Io.BytesRead = 100;
    Op.FileSize = c.size;
    Op.VolumeCode = c.volume;
    Op.MultiVolume = c.multi;
    strcpy(Op.CurrentFile, "C:\\WORK\\big.dat");
    strcpy(Op.StoredName, "work\\big.dat");
    ShowProgress(0, PROGRESS_PACK);
    std::string expect =
        " Adding    \r Adding    " + Pad("WORK\\BIG.DAT", 56) + " " + (c.spins ? "|" : " ") + "\r";
    EXPECT_EQ(Printed(), expect);
  }
}

TEST_F(ProgressTest, TestLineSpinnerFromFiftyThousandBytes) {
  const uint32_t sizes[] = {49999, 50000};
  for (uint32_t size : sizes) {
    ResetUi();
    Op.FileSize = size;
    strcpy(Op.CurrentFile, "readme.txt");
    ShowProgress(0, PROGRESS_TEST);
    std::string expect = std::string(" Testing \r Testing  ") + Pad("README.TXT", 56) + "     " +
                         (size >= 50000 ? "|" : " ") + "\r";
    EXPECT_EQ(Printed(), expect) << size;
  }
}

TEST_F(ProgressTest, SpinnerCyclesAcrossCalls) {
  Op.FileSize = 200000;
  strcpy(Op.CurrentFile, "A");
  std::string spins;
  for (int i = 0; i < 6; ++i) {
    ShowProgress(0, PROGRESS_PACK);
    std::string line = Printed();
    spins += line[line.size() - 2];
  }
  EXPECT_EQ(spins, std::string("|/\xC4\\|/"));
}

TEST_F(ProgressTest, PackLineWordsNamesAndRatio) {
  struct Case {
    uint8_t replacing, blockType, comment;
    const char* word;
    const char* name;
  };
  const Case cases[] = {
      {0, 2, 0, " Adding    ", "DIR\\A.TXT"},     {0, 1, 0, " Adding    ", "DIR\\A.TXT"},
      {0, 0xFF, 0, " Adding    ", "DIR\\A.TXT"},  // no block yet counts as compressed
      {0, 0, 0, " Storing   ", "DIR\\A.TXT"},     {1, 0, 0, " Replacing ", "DIR\\A.TXT"},
      {0, 2, 1, " Adding    ", " Comment File "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    ResetUi();
    ConWindow(4, 3, 77, 17);
    Io.LastBlockType = c.blockType;
    Op.Replacing = c.replacing;
    Op.CommentMode = c.comment;
    Io.BytesRead = 1000;
    Io.PackedSize = 456;
    Op.FileSize = 1000;
    Op.TotalPacked = 10;
    strcpy(Op.CurrentFile, "C:\\SRC\\a.txt");
    strcpy(Op.StoredName, "dir\\a.txt");
    ShowProgress(1, PROGRESS_PACK);
    EXPECT_EQ(Printed(), std::string(c.word) + "\r" + c.word + Pad(c.name, 56) + " 45.6%");
    EXPECT_EQ(Op.TotalPacked, 466u);
    // The line's colours: the name in 0x8F (0x8B for the comment), the ratio in 0x8A.
    EXPECT_EQ(HeadlessAttr(3 + 11, 2), c.comment ? 0x8B : 0x8F);
    EXPECT_EQ(HeadlessAttr(3 + 11 + 56 + 1, 2), 0x8A);
    EXPECT_EQ(ConGetTextAttr(), 0x8F);
    // The file bar: read 100% in green, packed 45% laid over it in yellow.
    EXPECT_EQ(HeadlessAttr(4, 21), 0x8E);
    EXPECT_EQ(HeadlessAttr(4 + 13, 21), 0x8E);
    EXPECT_EQ(HeadlessAttr(4 + 14, 21), 0x82);
    EXPECT_EQ(HeadlessAttr(36, 21), 0x82);
    EXPECT_EQ(RowText(20, 3, 12), " A.TXT    ");
  }
}

TEST_F(ProgressTest, PackRatioIsCappedAndEmptyFilesDoNotDivideByZero) {
  Io.BytesRead = 1000;
  Io.PackedSize = 2500;
  Op.FileSize = 1000;
  strcpy(Op.CurrentFile, "B");
  ShowProgress(1, PROGRESS_PACK);
  std::string line = Printed();
  EXPECT_EQ(line.substr(line.size() - 6), "100.0%");
  Io.BytesRead = Io.PackedSize = 0;
  Op.FileSize = 0;
  ShowProgress(1, PROGRESS_PACK);
  line = Printed();
  EXPECT_EQ(line.substr(line.size() - 6), "  0.0%");
  EXPECT_EQ(RowText(20, 30, 36), "     0%");
}

TEST_F(ProgressTest, LongStoredNameIsShortenedWithTheSecondMarker) {
  const std::string stored =
      "aaaaaaaaaa\\bbbbbbbbbb\\cccccccccc\\dddddddddd\\eeeeeeeeee\\ffffffffff.txt";
  std::string upper = stored;
  for (char& ch : upper) ch = (char)toupper((unsigned char)ch);
  strcpy(Op.CurrentFile, "x");
  strcpy(Op.StoredName, stored.c_str());
  ShowProgress(0, PROGRESS_PACK);
  std::string line = Printed();
  // After the two action words: the name field of 56.
  std::string name = line.substr(2 * 11 + 1, 56);
  EXPECT_EQ(name, "A\\...." + upper.substr(upper.size() - 50));
}

TEST_F(ProgressTest, TestLineJoinsTheArchiveDirectory) {
  struct Case {
    const char* dir;
    const char* file;
    const char* shown;
  };
  const Case cases[] = {
      {"", "A.TXT", "A.TXT"},
      {"DOCS\\", "README.TXT", "DOCS\\README.TXT"},
      {"DOCS\\", "DOCS\\README.TXT", "DOCS\\README.TXT"},
  };
  for (const Case& c : cases) {
    ResetUi();
    strcpy(Op.ArchiveDir, c.dir);
    strcpy(Op.CurrentFile, c.file);
    Op.FileSize = 10;
    Io.BytesWritten = 5;
    ShowProgress(0, PROGRESS_TEST);
    EXPECT_EQ(Printed(), std::string(" Testing \r Testing  ") + Pad(c.shown, 56) + "      \r");
    // 50% of 33 cells: 16, columns 4-19.
    EXPECT_EQ(HeadlessChar(4, 21), 0xDB);
    EXPECT_EQ(HeadlessChar(19, 21), 0xDB);
    EXPECT_NE(HeadlessChar(20, 21), 0xDB);
  }
}

TEST_F(ProgressTest, ExtractLine) {
  struct Case {
    uint8_t keep, comment;
    const char* dir;
    const char* file;
    const char* line;
  };
  const Case cases[] = {
      {1, 0, "DOCS\\", "A.TXT", " Extracting C:\\OUT\\DOCS\\A.TXT \r"},
      {1, 0, "DOCS\\", "SUB\\A.TXT", " Extracting C:\\OUT\\SUB\\A.TXT \r"},
      {0, 0, "DOCS\\", "SUB\\A.TXT", " Extracting C:\\OUT\\A.TXT \r"},
      {0, 1, "", "COMMENT", " Checking Commentary File\r"},
  };
  for (const Case& c : cases) {
    ResetUi();
    strcpy(Op.Destination, "C:\\OUT\\");
    Op.KeepPaths = c.keep;
    Op.CommentMode = c.comment;
    strcpy(Op.ArchiveDir, c.dir);
    strcpy(Op.CurrentFile, c.file);
    Op.FileSize = 4;
    Io.BytesWritten = 4;
    ShowProgress(0, PROGRESS_EXTRACT);
    EXPECT_EQ(Printed(), c.line);
    if (!c.comment) {
      EXPECT_EQ(RowText(20, 3, 8), " A.TXT");
      EXPECT_EQ(HeadlessChar(36, 21), 0xDB);
    }
  }
}

TEST_F(ProgressTest, ExtractLineShortensLongTargets) {
  strcpy(Op.Destination, "C:\\A_LONG_DESTINATION\\DIRECTORY\\FOR\\THE\\FILES\\");
  strcpy(Op.CurrentFile, "VERYLONG\\NAMES\\HERE\\FILE.TXT");
  Op.KeepPaths = 1;
  ShowProgress(0, PROGRESS_EXTRACT);
  std::string line = Printed();
  ASSERT_EQ(line.size(), std::string(" Extracting ").size() + 57 + 2);
  EXPECT_EQ(line.substr(12, 6), "C:\\...");
  EXPECT_EQ(line.substr(line.size() - 11), "\\FILE.TXT \r");
}

TEST_F(ProgressTest, TotalBar) {
  struct Case {
    uint32_t processed, total, read, size;
    const char* label;
    uint32_t totalAfter;
  };
  const Case cases[] = {
      {2, 4, 0, 100, " Files 2     from 4             50%", 4},
      {0, 1, 25, 100, " Files 0     from 1             25%", 1},  // one file: its bytes
      {5, 4, 0, 100, " Files 5     from 5            100%", 5},   // processed above the total
      {123456, 1234567, 0, 100, " Files 123456 from 1234567         9%", 1234567},
  };
  for (const Case& c : cases) {
    ResetUi();
    FillPage('.', 0x07);
    Op.Processed = c.processed;
    Op.Total = c.total;
    Io.BytesRead = c.read;
    Op.FileSize = c.size;
    strcpy(Op.CurrentFile, "F");
    ShowProgress(0, PROGRESS_PACK);
    EXPECT_EQ(RowText(20, 42, 42 + (int)strlen(c.label) - 1), c.label);
    EXPECT_EQ(Op.Total, c.totalAfter);
  }
  // No total: no total bar.
  ResetUi();
  FillPage('.', 0x07);
  strcpy(Op.CurrentFile, "F");
  ShowProgress(0, PROGRESS_PACK);
  EXPECT_EQ(RowText(20, 42, 50), ".........");
  EXPECT_EQ(HeadlessChar(43, 21), '.');
}
