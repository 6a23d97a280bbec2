// Where the dialogs' text reports go when no screen shows them.
#include "platform/ui_support.h"

#include <cstdio>
#include <string>

#include "platform/backend.h"

static std::string Captured;

void PlatformReport(const char* text) {
  if (PlatformBackend() == BACKEND_HEADLESS) {
    Captured += text;
    return;
  }
  // What standard output holds so far comes first where both streams meet.
  fflush(stdout);
  fputs(text, stderr);
  fflush(stderr);
}

const char* HeadlessReport() {
  return Captured.c_str();
}
void HeadlessClearReport() {
  Captured.clear();
}
