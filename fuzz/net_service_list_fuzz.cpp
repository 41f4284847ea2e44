// A launcher's listing read into service entries: every field within the
// text and the size it announces, every string freed.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "net_service.h"

namespace {

int check(int index, const char *name, int status, NetServiceEntry *entry, void *arg) {
  if (name == nullptr || entry->name != name || index < 1) abort();
  if ((status & NET_SERVICE_RUNNING) == 0 && status != 3) abort();
  for (char *s : entry->strings) {
    if (s == nullptr) abort();
  }
  // Stop early now and then, as callbacks may.
  return (index % 7) != 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const char *text = reinterpret_cast<const char *>(data);
  NetParseServiceList(text, size, "node", 1, "10.0.0.1", check, nullptr);
  NetServiceEntry entry{};
  entry.reset();
  NetParseServiceEntry(text, size, &entry);
  if (strnlen(entry.text1, sizeof entry.text1) >= sizeof entry.text1 ||
      strnlen(entry.text3, sizeof entry.text3) >= sizeof entry.text3) {
    abort();
  }
  entry.freeStrings();
  return 0;
}
