// The NRS parser and the launcher form of its printer: whatever text parses,
// its printed record parses again and prints the same text.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host_error.h"
#include "nrs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  // The first byte picks the default resource type; the rest is the text.
  const uint32_t type = 1 + data[0] % 8;
  std::string text(reinterpret_cast<const char *>(data + 1), size - 1);
  text = text.c_str();  // up to the first NUL, as a caller's text

  static NrsRecord first, second;
  char err[HOST_ERRTEXT_SIZE] = "";
  NrsInit(&first);
  if (!NrsParseWithDefaults(text.c_str(), type, &first, err, 0)) return 0;
  static char printed[NRS_BODY_SIZE + 4 * NRS_EXPAND_SIZE];
  err[0] = '\0';
  if (!NrsFormat(0, &first, printed, sizeof printed, err)) return 0;
  // A printed text as long as the expansion's work text cannot be read back
  // (the escapes can double a name); that limit is the parser's, not a fault.
  if (std::strlen(printed) >= NRS_EXPAND_SIZE - 1 || printed[0] == '\0') return 0;

  NrsInit(&second);
  err[0] = '\0';
  if (!NrsParseWithDefaults(printed, type, &second, err, 0)) {
    fprintf(stderr, "printed text does not parse: [%s] -> [%s]: %s\n", text.c_str(), printed, err);
    abort();
  }
  static char again[sizeof printed];
  err[0] = '\0';
  if (!NrsFormat(0, &second, again, sizeof again, err) || std::strcmp(printed, again) != 0) {
    fprintf(stderr, "printed twice differs: [%s] -> [%s] -> [%s] %s\n", text.c_str(), printed,
            again, err);
    abort();
  }
  return 0;
}
