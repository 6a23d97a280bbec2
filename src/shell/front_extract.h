// The test, extract, delete and lock front-ends share these helpers: the
// destination of an extraction made whole, and the box of a delete.
#pragma once

#include <cstddef>

// A destination typed relative to the current directory ("OUT") becomes a
// full path ("C:\WORK\OUT"); one from the root gets the current drive. A
// path that already names a drive is kept. The result ends in "\".
void CompleteDestination(const char* typed, char* out, size_t room);
