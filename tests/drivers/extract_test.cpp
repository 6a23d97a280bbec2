// The extract and test driver in the shell's way of choosing: marked panel
// records of an archive (a directory record takes everything below it, a
// file record only its own name), the cursor record when nothing is marked,
// the counting pass, and what a test run leaves behind.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "catalogue/panel.h"
#include "drivers/delete.h"
#include "drivers/extract.h"
#include "engine/engine.h"
#include "platform/backend.h"
#include "platform/dos.h"
#include "records/globals.h"
#include "support/archive_builder.h"
#include "support/temp_drive.h"
#include "ui/dialogs.h"

namespace {

using fixture::Bytes;
using fixture::Entry;

// Sets only the name and the contents; the other fields keep the defaults of Entry.
Entry Plain(const std::string& name, const std::string& text) {
  Entry e;
  e.name = name;
  e.plain.assign(text.begin(), text.end());
  return e;
}

// Ends every wait for a key at once.
void AnswerWaits() {
  HeadlessPushKey(13);
}

// Each test gets a fresh archive on drive T:, opened and listed in the panel as the shell would
// have it. Tests choose entries through marks or the cursor, run the driver, and then judge the
// files under OUT, the transcript or the archive itself.
class ShellExtract : public ::testing::Test {
 protected:
  void SetUp() override {
    PlatformStartHeadless();
    ASSERT_EQ(0, EngineAllocDefault());
    ASSERT_TRUE(support::MapTempDrive("pel-xdrv", &root));
    Prog = {};
    Prog.Overwrite = 3;
    Op = {};
    Op.InShell = 1;
    Xt = {};

    // The names are picked to catch loose matching: A is the beginning of AB, and DOCS has a file
    // of its own as well as one in a subdirectory.
    Bytes a;
    fixture::AppendMain(a);
    for (const Entry& e : {Plain("DOCS\\A.TXT", "a"), Plain("DOCS\\SUB\\B.TXT", "b"),
                           Plain("A", "just a"), Plain("AB", "a and b"), Plain("C.TXT", "c")})
      fixture::AppendEntry(a, e);
    ASSERT_TRUE(fixture::WriteHostFile(root + "/ARCH.PEL", a));
    // OpenArchive returns 1 for success, unlike the two calls after it, which return 0. Prog was
    // cleared above, so the path handed to ReadPanel is the one set while opening.
    ASSERT_EQ(1, OpenArchive("T:\\ARCH.PEL"));
    ASSERT_EQ(0, ReadMainHeader());
    Panel.ArchiveMode = 1;
    ASSERT_EQ(0, ReadPanel(Prog.ArchivePath));
    UiHooks.Waiting = AnswerWaits;
  }
  void TearDown() override {
    UiHooks.Waiting = nullptr;
    // The archive lies on the mapped drive, so it is closed before the drive is taken away.
    CloseArchive();
    FreePanel();
    Panel.ArchiveMode = 0;
    ASSERT_TRUE(support::UnmapTempDrive(root));
  }
  // Compares whole names with their extension and gives -1 when there is none. Record 0 is the way
  // back to the parent, so a usable result is above 0.
  int32_t Find(const char* name) {
    for (int32_t i = 0; i <= Panel.Last; i++) {
      char n[32];
      PanelEntryName(n, Panel.Items[i], 0);
      if (strcmp(n, name) == 0) return i;
    }
    return -1;
  }
  void Extract() {
    Xt.Mode = EXTRACT_MODE;
    Op.KeepPaths = 1;
    snprintf(Op.Destination, sizeof Op.Destination, "T:\\OUT\\");
    // Cleared right before the run, so the texts searched for can come from this run only.
    HeadlessClearTranscript();
    ExtractArchive(Prog.ArchivePath, Panel.Last);
  }
  bool Has(const std::string& rel) {
    struct stat st;
    return stat((root + "/OUT/" + rel).c_str(), &st) == 0;
  }
  std::string root;
};

TEST_F(ShellExtract, MarkedRecordsChooseEntries) {
  const struct {
    std::vector<const char*> marked;  // empty: the cursor record
    const char* cursor;
    std::vector<std::string> written;
    std::vector<std::string> absent;
  } cases[] = {
      {{"DOCS"}, "", {"DOCS/A.TXT", "DOCS/SUB/B.TXT"}, {"A", "AB", "C.TXT"}},
      {{"A"}, "", {"A"}, {"AB", "DOCS", "C.TXT"}},
      {{"AB", "C.TXT"}, "", {"AB", "C.TXT"}, {"A", "DOCS"}},
      {{}, "C.TXT", {"C.TXT"}, {"A", "AB", "DOCS"}},
  };
  for (const auto& c : cases) {
    // Files left by the case before would make the checks for absent files fail.
    ASSERT_EQ(0, system(("rm -rf '" + root + "/OUT'").c_str()));
    ClearMarks();
    for (const char* m : c.marked) {
      int32_t i = Find(m);
      ASSERT_GT(i, 0) << m;
      SetMark(static_cast<uint32_t>(i), 1);
    }
    // Where records are marked, the cursor is put on record 0, so it cannot add a file to the
    // choice.
    Panel.Cursor = c.cursor[0] ? static_cast<uint32_t>(Find(c.cursor)) : 0;
    Extract();
    for (const std::string& w : c.written) EXPECT_TRUE(Has(w)) << w;
    for (const std::string& w : c.absent) EXPECT_FALSE(Has(w)) << w;
    char enlisted[40];
    // The count is padded to five places, so two files read "    2 files enlisted". It comes from
    // the counting pass and must agree with what is written.
    snprintf(enlisted, sizeof enlisted, "%5ld files enlisted", static_cast<long>(c.written.size()));
    EXPECT_NE(std::string::npos, std::string(HeadlessTranscript()).find(enlisted));
    EXPECT_EQ(0u, Panel.Marked) << "a run clears the marks";
  }
}

TEST_F(ShellExtract, NothingChosenCountsAsOneAndTestWritesNothing) {
  ClearMarks();
  Panel.Cursor = 0;  // "<RETURN>"
  Extract();
  std::string text = HeadlessTranscript();
  // The counting pass reports 1 although no entry fits, and the run itself then processes 0.
  EXPECT_NE(std::string::npos, text.find("    1 files enlisted")) << text;
  EXPECT_NE(std::string::npos, text.find(" Done, 0 file(s) processed, 0 error(s), ")) << text;

  SetMark(static_cast<uint32_t>(Find("DOCS")), 1);
  Xt.Mode = TEST_MODE;
  Op.Destination[0] = 0;
  HeadlessClearTranscript();
  ExtractArchive(Prog.ArchivePath, Panel.Last);
  text = HeadlessTranscript();
  EXPECT_NE(std::string::npos, text.find(" Done, 2 file(s) processed, 0 error(s), ")) << text;
  EXPECT_EQ(2u, Op.Processed);
  // The empty name asks for OUT itself. Neither the run that chose nothing nor the test run may
  // have created it.
  EXPECT_FALSE(Has(""));
}

// The shell's delete takes the same choice from the panel: a directory
// record everything below it, a file record its own entry alone.
TEST_F(ShellExtract, DeleteTakesMarkedRecords) {
  const struct {
    std::vector<const char*> marked;  // empty: the cursor record
    const char* cursor;
    std::vector<std::string> left;
  } cases[] = {
      {{"DOCS"}, "", {"A", "AB", "C.TXT"}},
      {{"A"}, "", {"DOCS\\A.TXT", "DOCS\\SUB\\B.TXT", "AB", "C.TXT"}},
      {{}, "AB", {"DOCS\\A.TXT", "DOCS\\SUB\\B.TXT", "A", "C.TXT"}},
  };
  // Delete changes the archive on disk, so its first state is kept in memory and written back
  // before each case.
  Bytes original;
  {
    FILE* f = fopen((root + "/ARCH.PEL").c_str(), "rb");
    ASSERT_NE(nullptr, f);
    // An int, so that a byte of 0xFF in the archive is not taken for the end of the file.
    int c;
    while ((c = fgetc(f)) != EOF) original.push_back(static_cast<uint8_t>(c));
    fclose(f);
  }
  for (const auto& c : cases) {
    ASSERT_TRUE(fixture::WriteHostFile(root + "/ARCH.PEL", original));
    ASSERT_EQ(1, OpenArchive("T:\\ARCH.PEL"));
    ASSERT_EQ(0, ReadMainHeader());
    // The records are read again for each case, since those in the panel describe the archive as
    // the last deletion found it.
    ASSERT_EQ(0, ReadPanel(Prog.ArchivePath));
    ClearMarks();
    for (const char* m : c.marked) SetMark(static_cast<uint32_t>(Find(m)), 1);
    Panel.Cursor = c.cursor[0] ? static_cast<uint32_t>(Find(c.cursor)) : 0;
    EXPECT_EQ(1, Delete());
    EXPECT_EQ(DELETE_RUNNING, Del.State);
    // What the archive holds now, by walking it again.
    std::vector<std::string> names;
    // Opened anew so that the names come from the file on disk. They are compared as a list, so
    // the remaining entries must also keep their order.
    ASSERT_EQ(1, OpenArchive("T:\\ARCH.PEL"));
    ASSERT_EQ(0, BeginWalk(0));
    PanelEntry rec;
    char name[ENTRY_NAME_SIZE];
    while (ReadNextEntry(&rec, name, 1) == 0) names.push_back(name);
    EXPECT_EQ(c.left, names);
  }
}

}  // namespace
