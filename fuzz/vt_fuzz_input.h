// What the fuzz targets of the interpreter's readers share: the tool's
// input stack back at standard input, with no echo, and the target's bytes
// pushed on it as a file of their own.
#ifndef TW_FUZZ_VT_FUZZ_INPUT_H
#define TW_FUZZ_VT_FUZZ_INPUT_H

#include <cstdio>
#include <string>

#include "vt_exception.h"
#include "vt_state.h"
#include "vt_tool.h"

// Pushes bytes (which must outlive the file) as the input file "fuzz.vtr";
// answers the file, or null when it could not be opened or pushed (nothing
// then left open).
inline FILE *VtFuzzPushBytes(std::string &bytes) {
  VtTool &t = Vt();
  t.echo = false;  // nothing of it reaches the fuzzer's output
  t.inDepth = 0;
  t.in[0] = VtInFile();
  t.in[0].file = stdin;
  t.in[0].name = "stdin";
  FILE *f = fmemopen(bytes.empty() ? nullptr : bytes.data(), bytes.size(), "rb");
  if (f == nullptr) return nullptr;
  try {
    VtSupPushInput("fuzz.vtr", f);
  } catch (const VtrException &) {
    std::fclose(f);
    return nullptr;
  }
  return f;
}

#endif
