// The plain back-end's text form of console output, kept apart from term.h so
// that the console and the back-ends' shared calls need no C++ library (the
// self-extracting stub builds them without it).
#pragma once

#include <cstddef>
#include <string>

// Console text as the plain back-end writes it: printable ASCII as it is,
// "\r", "\n" and "\b" passed through, the bell dropped, every other byte as
// its UTF-8 glyph.
void PlainTextToUtf8(const char* text, size_t len, std::string* out);
