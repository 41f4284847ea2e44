// The one reader of TW_DEBUG_SOCKETS.
#include "host_debug_env.h"

#include <climits>
#include <cstdlib>

int HostParseDebugLevel(const char *value) {
  if (value == nullptr || value[0] == '\0') return 0;
  long n = strtol(value, nullptr, 10);
  if (n < 2) return 1;
  return n > INT_MAX ? INT_MAX : static_cast<int>(n);
}

int HostDebugSocketsLevel() {
  // A function-local value, so that a static initialiser elsewhere that asks
  // first still sees the variable read.
  static const int level = HostParseDebugLevel(getenv("TW_DEBUG_SOCKETS"));
  return level;
}

namespace {
// Read at load, as the layers above expect, not at the first trace line.
[[maybe_unused]] const int readAtLoad = HostDebugSocketsLevel();
}  // namespace
