// Fuzz target: arbitrary bytes as the settings file PEL_.cfg. Loading keeps
// every value in its range and every text ended inside its 80-byte field;
// what is loaded, saved and loaded again is the same setup; the exception
// list it brings is then used to choose files.
#include "app/settings.h"

#include <cstdint>
#include <cstring>
#include <string>

#include "drivers/collect.h"
#include "fuzz/harness.h"

namespace {

void CheckRanges(const char* when) {
  if (::Setup.Level > 7) fuzz::Fail("level out of range", when);
  if (::Setup.Volume > 10) fuzz::Fail("volume code out of range", when);
  if (::Setup.Comment > 1 || ::Setup.Exceptions > 1) fuzz::Fail("a flag is neither 0 nor 1", when);
  if (::Setup.Log != ErrorLog.On) fuzz::Fail("the log flag is not the log's state", when);
  if (strnlen(::Setup.CommentFile, 80) >= 80) fuzz::Fail("the comment path runs past its field");
  if (strnlen(::Setup.ExceptionList, 80) >= 80)
    fuzz::Fail("the exception list runs past its field");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::BeginRun();
  fuzz::PutFile("PEL_.CFG", data, size);
  LoadSettingsFrom("C:\\PEL_.CFG");
  CheckRanges("after loading");
  Settings first = ::Setup;

  // The list chooses files as the collection walk asks it.
  static const char* const names[] = {"A.ZIP", "B.TXT", "NOEXT", "D.PEL", ".X", "E.", "F.Z"};
  for (const char* n : names) (void)IsExcepted(n);

  SaveSettingsTo("C:\\AGAIN.CFG");
  CloseLog();
  ::Setup = fuzz::StartValues().SetupRecord.Value;
  LoadSettingsFrom("C:\\AGAIN.CFG");
  CheckRanges("after loading what was saved");
  const Settings& second = ::Setup;
  if (first.Log != second.Log || first.Comment != second.Comment ||
      first.Exceptions != second.Exceptions || first.Level != second.Level ||
      first.Volume != second.Volume || first.Reserved != second.Reserved)
    fuzz::Fail("the record saved does not load back the same");
  if (first.Comment && strcmp(first.CommentFile, second.CommentFile) != 0)
    fuzz::Fail("the comment path saved does not load back the same");
  if (first.Exceptions && strcmp(first.ExceptionList, second.ExceptionList) != 0)
    fuzz::Fail("the exception list saved does not load back the same");
  fuzz::EndRun();
  return 0;
}
