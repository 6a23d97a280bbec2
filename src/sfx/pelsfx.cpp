// pelsfx: the self-extracting stub, built from the archive reader and the
// decoder alone. Until the stub is written it only starts and ends through
// the platform layer.
#include "platform/backend.h"

int main() {
  PlatformStart(0);
  PlatformExit(1);
}
