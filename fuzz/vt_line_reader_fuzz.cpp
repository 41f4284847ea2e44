// The interpreter's line reader over a file of any bytes: byte-order marks,
// comments, carriage returns, over-long lines and the masked echo.  The
// file is pushed as an initialization file, so that its end answers 0
// instead of ending the process.
#include <cstdint>
#include <cstdio>
#include <string>

#include "vt_exception.h"
#include "vt_fuzz_input.h"
#include "vt_state.h"
#include "vt_tool.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string bytes(reinterpret_cast<const char *>(data), size);
  if (VtFuzzPushBytes(bytes) == nullptr) {
    return 0;
  }
  VtTool &t = Vt();
  t.initFilesRunning = true;
  std::string line;
  int lineNumber = 0;
  for (int i = 0; i < 100000; ++i) {
    try {
      if (VtReadCommandLine(true, &line, &lineNumber) == 0) {
        break;
      }
    } catch (const VtrException &) {
      break;
    }
    if (line.size() >= VT_RAW_LINE_SIZE) {
      std::abort();
    }
  }
  VtCloseAllFiles(false, true);
  t.initFilesRunning = false;
  return 0;
}
