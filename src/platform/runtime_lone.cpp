// What the programs built without the C++ library (the self-extracting
// stub) need of a run time: the allocation operators, over the C library's
// heap (nothing throws, so running out of memory ends the program), and the
// C library's formatting into memory, given to the platform's formatter.
#include <cstdarg>
#include <cstddef>
#include <cstdlib>

#include "platform/format_lone.h"

void* operator new(size_t size) {
  void* p = std::malloc(size ? size : 1);
  if (!p) std::abort();
  return p;
}

void* operator new[](size_t size) {
  return operator new(size);
}

void operator delete(void* p) noexcept {
  std::free(p);
}

void operator delete[](void* p) noexcept {
  std::free(p);
}

void operator delete(void* p, size_t) noexcept {
  std::free(p);
}

void operator delete[](void* p, size_t) noexcept {
  std::free(p);
}

// The C library's formatted output into memory, taken by the formatter of
// the platform: the library's own, with floating point, is five times its
// size. The console and every snprintf of the stub come here.
extern "C" int vsnprintf(char* out, size_t size, const char* format, va_list args) {
  return LoneFormat(out, size, format, args);
}

extern "C" int snprintf(char* out, size_t size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = LoneFormat(out, size, format, args);
  va_end(args);
  return n;
}
