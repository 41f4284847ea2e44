// The integer readers of object specifications and of the browsing
// commands.  Pure: the caller decides what a refusal does.
#include <limits>

#include "vt_objects.h"

// One leading '+' is allowed, then only decimal digits. An empty text, a minus sign, or any other
// character is refused. On refusal *value is left unchanged.
bool VtParseUnsignedInt(const std::string &text, uint64_t *value, std::string *message) {
  size_t i = 0;
  if (!text.empty() && text[0] == '-') {
    *message = "unexpected minus sign in unsigned number.\n";
    return false;
  }
  if (!text.empty() && text[0] == '+') {
    i = 1;
    if (text.size() == 1) {
      *message = "Numeral has a sign but no digits.\n";
      return false;
    }
  }
  if (i >= text.size()) {
    *message = "invalid character in integer\n";
    return false;
  }
  uint64_t v = 0;
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (c < '0' || c > '9') {
      *message = "invalid character in integer\n";
      return false;
    }
    unsigned d = static_cast<unsigned>(c - '0');
    // Overflow is checked before v*10+d is computed. Example at the top of the range:
    // v=1844674407370955161 with d=6 is refused, since (max-6)/10 is …160. With d=5 it passes,
    // since (max-5)/10 is …161, giving exactly 18446744073709551615.
    if (v > (std::numeric_limits<uint64_t>::max() - d) / 10) {
      *message = "The number is too big.\n";
      return false;
    }
    v = v * 10 + d;
  }
  *value = v;
  return true;
}

bool VtParseSignedInt(const std::string &text, int64_t *value, std::string *message) {
  if (text == "-" || text == "+") {
    *message = "Numeral has a sign but no digits.\n";
    return false;
  }
  bool negative = !text.empty() && text[0] == '-';
  std::string digits = negative || (!text.empty() && text[0] == '+') ? text.substr(1) : text;
  // The unsigned reader accepts its own '+', so without this check "-+5" would read as -5.
  if (!digits.empty() && (digits[0] == '-' || digits[0] == '+')) {
    // A second sign is not a digit.
    *message = "invalid character in integer\n";
    return false;
  }
  uint64_t magnitude = 0;
  if (!VtParseUnsignedInt(digits, &magnitude, message)) {
    return false;
  }
  // A magnitude may be at most 2^63-1, or 2^63 when the text is negative.
  constexpr uint64_t kMax = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  if (magnitude > kMax + (negative ? 1 : 0)) {
    *message = "The number is too big.\n";
    return false;
  }
  // 2^63 cannot be negated as an int64_t, so "-9223372036854775808" maps straight to the minimum
  // value.
  if (negative) {
    *value = magnitude == kMax + 1 ? std::numeric_limits<int64_t>::min()
                                   : -static_cast<int64_t>(magnitude);
  } else {
    *value = static_cast<int64_t>(magnitude);
  }
  return true;
}
