// The l and v listings of an archive on the console: heading, one line per
// entry in archive order, separators and the totals line.
#pragma once

#include <cstdint>

// Lists the archive that OpenArchive opened; "l" or "L" give the short form,
// any other character the verbose one. Prints nothing when the main header
// does not check.
void List(char form);
// 78 horizontal box-drawing characters and a line end.
void Separator();
// A stored name as it may be printed: control bytes (below 0x20, and 0x7F)
// become "?", so that a name never moves the cursor or reaches a terminal
// as a control sequence; every other byte shows as its glyph.
void PrintableName(char* out, unsigned room, const char* name);
// The box that ends a walk cut short by damage: " Archive damaged after
// entry N " and the archive's name. An error of the run.
void ReportDamage(uint32_t entries);
