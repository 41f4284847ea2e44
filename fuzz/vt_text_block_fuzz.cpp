// The text-block reader over a file of any bytes, after a command text of
// any bytes: the block ends at the first line that begins with the
// terminator or at the end of the file, and never holds more lines than
// the file and the command's own text give.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "vt_exception.h"
#include "vt_fuzz_input.h"
#include "vt_state.h"
#include "vt_tool.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 2) {
    return 0;
  }
  // First byte: the command (EXEC or RUN) and where the command text ends.
  int code = (data[0] & 1) != 0 ? 17 : 76;
  char terminator = (data[0] & 2) != 0 ? ']' : '%';
  size_t split = 1 + (data[0] >> 2) % (size - 1);
  std::string text(reinterpret_cast<const char *>(data) + 1, split - 1);
  std::string bytes(reinterpret_cast<const char *>(data) + split, size - split);
  FILE *f = VtFuzzPushBytes(bytes);
  if (f == nullptr) {
    return 0;
  }
  VtTool &t = Vt();
  t.commandText.set(text, 1);
  std::string block;
  try {
    block = VtReadTextBlock(code, terminator);
  } catch (const VtrException &) {
    std::abort();  // a file read is never interrupted here
  }
  size_t fileLines = 1;
  for (char c : bytes + text) {
    fileLines += c == '\n' ? 1 : 0;
  }
  size_t blockLines = 0;
  for (char c : block) {
    blockLines += c == '\n' ? 1 : 0;
  }
  if (blockLines > fileLines + 1) {
    std::abort();
  }
  t.in[t.inDepth].file = nullptr;
  std::fclose(f);
  t.in[0].file = stdin;
  t.inDepth = 0;
  return 0;
}
