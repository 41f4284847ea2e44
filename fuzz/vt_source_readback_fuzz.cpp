// Method sources that come back into the interpreter, in a logged-in
// session with the stand-in's code model: EDIT's read-back of the edited
// file (any bytes, in any source string class), and the Tonel commands
// (TMETHOD's block of any text, TFILE's path of any text).  The first byte
// picks the reader (bits 0-1: read-back, TMETHOD, TFILE) and the read-back's
// settings (bit 2 a UTF-8 file, bit 3 the Unicode16 source class).  A read-back answers a String of
// the file's bytes when they stay as they are; every command ends in a result or a command error,
// without losing the session.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_scratch_file.h"
#include "twk_object.h"
#include "vt_code.h"
#include "vt_code_session.h"
#include "vt_fuzz_input.h"
// The stand-in serves its code model too.
#define VT_FUZZ_CODE_MODEL 1
#include "vt_fuzz_session.h"

namespace {

void readBack(const uint8_t *data, size_t size, uint8_t mode) {
  static fuzz_file::Scratch file("edited");
  file.fill(data, size);
  const bool utf8 = mode & 4;
  VtCode().unicode16 = mode & 8;
  vt_fuzz::step([&] {
    const OopType text = VtReadFileIntoString(file.fd(), utf8);
    // Bytes that stay as they are come back as a String of exactly them;
    // a conversion is the session process's answer.
    const bool all7 = VtAll7Bit(data, size);
    if (VtPlanMethodSource(utf8, all7, VtCode().unicode16, VtInConversion()) == VT_SRC_AS_IS) {
      if (text == OOP_NIL) std::abort();  // the file is there and readable
      uint8_t back[4096];
      const int64_t n = TwkFetchBytes_(text, 1, back, sizeof back);
      if (size <= sizeof back &&
          (n != static_cast<int64_t>(size) || (size > 0 && memcmp(back, data, size) != 0))) {
        std::abort();
      }
    }
    VtGiveUp(text);
  });
  VtCode().unicode16 = false;
}

// A command whose text (after its word) is the first line of the bytes and
// whose input file holds the rest.
void tonelCommand(int code, const uint8_t *data, size_t size) {
  const std::string all(reinterpret_cast<const char *>(data), size);
  const size_t eol = all.find('\n');
  std::string rest = eol == std::string::npos ? std::string() : all.substr(eol + 1);
  FILE *f = VtFuzzPushBytes(rest);
  if (f == nullptr) return;
  VtTool &t = Vt();
  t.commandText.set(all.substr(0, eol), 1);
  vt_fuzz::step([&] { VtCodeCommand(code); });
  VtPopAllInputs(true);
  t.in[0].file = stdin;
  t.inDepth = 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  // A block that the bytes leave open ends at their end; should a reader go
  // on to standard input, it finds the end there too, never a wait.
  static const bool noStdin = freopen("/dev/null", "r", stdin) != nullptr;
  if (!noStdin) std::abort();
  const uint8_t mode = data[0];
  switch (mode & 3) {
    case 0:
      readBack(data + 1, size - 1, mode);
      break;
    case 1:
      tonelCommand(99, data + 1, size - 1);  // TMETHOD
      break;
    default:
      tonelCommand(100, data + 1, size - 1);  // TFILE
      break;
  }
  VtFlushReleases();
  return 0;
}
