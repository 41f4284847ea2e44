// The interpreter's token and number readers over any command text: every
// word is read, the read position only moves forward, and a number either
// converts or fails as a command error.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "vt_exception.h"
#include "vt_state.h"
#include "vt_tool.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  VtTool &t = Vt();
  t.echo = false;
  t.commandText.set(std::string(reinterpret_cast<const char *>(data), size), 1);
  size_t last = 0;
  while (true) {
    bool got;
    try {
      got = VtNextToken(false);
    } catch (const VtrException &) {
      std::abort();  // an optional word never fails
    }
    if (!got) {
      break;
    }
    if (t.commandText.pos <= last || t.commandText.pos > t.commandText.text.size()) {
      std::abort();
    }
    last = t.commandText.pos;
    try {
      (void)VtParseInteger(t.token.text);
    } catch (const VtrException &e) {
      if (e.kind != VT_EXC_COMMAND) {
        std::abort();
      }
    }
  }
  return 0;
}
