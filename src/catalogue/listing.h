// The l and v listings of an archive on the console: heading, one line per
// entry in archive order, separators and the totals line.
#pragma once

// Lists the archive that OpenArchive opened; "l" or "L" give the short form,
// any other character the verbose one. Prints nothing when the main header
// does not check.
void List(char form);
// 78 horizontal box-drawing characters and a line end.
void Separator();
// A stored name as it may be printed: the bytes the console would act on
// (bell, backspace, line feed, carriage return) become "?", so a name never
// moves the cursor; every other byte shows as its glyph.
void PrintableName(char* out, unsigned room, const char* name);
