// printf-style formatting of the programs built without the C library's
// printf (the self-extracting stub, which must stay small): the integer,
// character, string and pointer conversions with every flag, width,
// precision and length modifier. Floating point is not formatted.
#pragma once

#include <cstdarg>
#include <cstddef>

// As vsnprintf: writes at most size - 1 characters and a zero (when size is
// not 0) and returns the length the whole text has. A conversion it does not
// know (a floating-point one) is copied as it stands, its argument taken.
int LoneFormat(char* out, size_t size, const char* format, va_list args);
