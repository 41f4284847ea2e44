// WHERE's argument and the layout of a frame's temporaries over any input:
// a display never starts below level 1 nor shows a negative count, and the
// temporaries laid out never outnumber the names or the values.
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "vt_stack.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string text(reinterpret_cast<const char *>(data), size);
  const std::string word = text.substr(0, text.find_first_of(" \t\r\n"));
  const VtWhereArg a = VtParseWhereArg(word);
  if (a.refusal == nullptr) {
    if (a.count < 0 || a.start > 0) std::abort();
    for (int selected : {1, 5, 1000, VT_WHOLE_STACK}) {
      if (VtFirstFrameOf(a.start, a.count, selected) < 1) std::abort();
    }
  }
  // The rest: names separated by NUL bytes, the first byte the size of the
  // contents Array (names and values of different sizes, short arrays).
  const std::string rest = text.size() > word.size() ? text.substr(word.size()) : "";
  const int64_t contentsSize = rest.empty() ? 0 : static_cast<int8_t>(rest[0]);
  std::vector<std::string> names;
  size_t at = 1;
  while (at < rest.size()) {
    size_t end = rest.find('\0', at);
    if (end == std::string::npos) end = rest.size();
    names.push_back(rest.substr(at, end - at));
    at = end + 1;
  }
  for (bool stackTemps : {false, true}) {
    const VtTempLayout l = VtLayoutTemps(names, contentsSize, stackTemps);
    if (l.count > names.size() || static_cast<int64_t>(l.count) > std::max<int64_t>(0, contentsSize - 10) ||
        l.visible < 0 || static_cast<size_t>(l.visible) > l.count || (l.width != 1 && l.width != 80)) {
      std::abort();
    }
  }
  return 0;
}
