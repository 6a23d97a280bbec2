// autopel: turns a finished archive into a self-extracting program. Until the
// converter is written it only starts and ends through the platform layer.
#include "platform/backend.h"

int main() {
  PlatformStart(0);
  PlatformExit(0);
}
