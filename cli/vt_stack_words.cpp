// Pure: WHERE's argument, the window of frames a display shows, how a
// frame's temporaries are laid out, and the debugging commands' words.
#include <algorithm>
#include <cctype>

#include "vt_stack.h"

namespace {

// Counts past this are the whole stack anyway; the cap keeps n + 1 and
// 2n inside an int.
constexpr int64_t kMaxCount = INT_MAX / 4;

int boundedNumber(const std::string &digits) {
  int64_t n = 0;
  for (char ch : digits) {
    n = std::min<int64_t>(kMaxCount, n * 10 + (ch - '0'));
  }
  return static_cast<int>(n);
}

bool allDigits(const std::string &s) {
  return std::all_of(s.begin(), s.end(),
                     [](char ch) { return std::isdigit(static_cast<unsigned char>(ch)) != 0; });
}

}  // namespace

VtWhereArg VtParseWhereArg(const std::string &word) {
  VtWhereArg a;
  if (word.empty()) return a;
  if (std::isdigit(static_cast<unsigned char>(word[0]))) {
    size_t end = 0;
    while (end < word.size() && std::isdigit(static_cast<unsigned char>(word[end]))) ++end;
    a.count = boundedNumber(word.substr(0, end));
    return a;
  }
  size_t signs = 0;
  bool plus = false, minus = false;
  while (signs < word.size() && (word[signs] == '+' || word[signs] == '-')) {
    plus = plus || word[signs] == '+';
    minus = minus || word[signs] == '-';
    ++signs;
  }
  if (signs > 2) {
    a.refusal = "too many + or - chars in argument\n";
    return a;
  }
  if (signs == 0) {
    a.pattern = word;
    return a;
  }
  const std::string rest = word.substr(signs);
  if (!allDigits(rest)) {
    // Signs before other text: a pattern, over the whole stack with "-",
    // from the selected frame on with "+" alone.
    a.pattern = rest;
    if (!minus) a.count = VT_REST_OF_STACK;
    return a;
  }
  const int n = rest.empty() ? 5 : boundedNumber(rest);
  if (plus && minus) {
    a.start = -n;
    a.count = 2 * n;
  } else if (minus) {
    a.start = -n;
    a.count = n + 1;
  } else {
    a.count = n;
  }
  return a;
}

int VtFirstFrameOf(int start, int count, int selected) {
  if (count == VT_WHOLE_STACK) return 1;
  if (start < 0)
    return std::max(1, static_cast<int>(std::max<int64_t>(1, int64_t{selected} + start)));
  return selected;
}

VtTempLayout VtLayoutTemps(const std::vector<std::string> &names, int64_t contentsSize,
                           bool stackTemps) {
  VtTempLayout l;
  const int64_t values = std::max<int64_t>(0, contentsSize - 10);
  l.count = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(names.size()), values));
  for (size_t i = 0; i < l.count; ++i) {
    if (stackTemps || names[i].empty() || names[i][0] != '.') ++l.visible;
  }
  l.width = l.visible > 8 ? 80 : 1;
  return l;
}

bool VtLeadingPartOf(const std::string &word, const char *keyword) {
  const std::string k = keyword;
  return !word.empty() && word.size() <= k.size() && k.compare(0, word.size(), word) == 0;
}
