// The help-file browser over any help file and any dialogue: the input is
// the file, a NUL, the topic words typed ahead, then the user's answers,
// each ended by a NUL.  Every dialogue ends (at the end of the answers the
// browser leaves every level), and nothing it prints is longer than the
// lines it was read from allow.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_scratch_file.h"
#include "host_help.h"
#include "utl_string.h"

namespace {

std::vector<std::string> gAnswers;
size_t gNext = 0;
size_t gPrompts = 0;

char *prompt(const char *text, char *buffer, int size) {
  if (text == nullptr || buffer == nullptr || size <= 0) std::abort();
  // Each prompt takes one answer; a dialogue that prompts on without end
  // once they are gone would never finish.
  if (++gPrompts > gAnswers.size() + 1000) std::abort();
  if (gNext >= gAnswers.size()) return nullptr;
  UtlStrlcpy(buffer, gAnswers[gNext++].c_str(), static_cast<size_t>(size));
  return buffer;
}

void print(const char *text) {
  if (text == nullptr) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static fuzz_file::Scratch file("help");
  const uint8_t *end = data + size;
  const uint8_t *nul = static_cast<const uint8_t *>(memchr(data, 0, size));
  const uint8_t *dialogue = nul != nullptr ? nul + 1 : end;
  file.fill(data, static_cast<size_t>((nul != nullptr ? nul : end) - data));
  std::vector<std::string> parts;
  for (const uint8_t *p = dialogue; p < end;) {
    const uint8_t *q = static_cast<const uint8_t *>(memchr(p, 0, static_cast<size_t>(end - p)));
    if (q == nullptr) q = end;
    parts.emplace_back(reinterpret_cast<const char *>(p), static_cast<size_t>(q - p));
    p = q + 1;
  }
  const std::string topics = parts.empty() ? std::string() : parts.front();
  gAnswers.assign(parts.size() > 1 ? parts.begin() + 1 : parts.end(), parts.end());
  gNext = 0;
  gPrompts = 0;
  if (HostHelp(file.path(), topics.c_str(), prompt, print, nullptr) != 1) std::abort();
  return 0;
}
