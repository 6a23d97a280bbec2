// Entry of the archiver: start-up, mode choice and shutdown.
#include "platform/backend.h"

int main() {
  PlatformStart(0);
  PlatformExit(1);
}
