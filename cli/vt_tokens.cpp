// Words and numbers read from the command text.
#include <limits>

#include "vt_objects.h"
#include "vt_state.h"
#include "vt_text.h"
#include "vt_tool.h"

// Takes the next blank-separated or quoted word into the token and advances the command's
// position; at the end of the text it answers false, first reporting a failure when the word is
// required.
bool VtNextToken(bool required) {
  VtTool &t = Vt();
  std::string word;
  if (!VtReadWord(t.commandText.text, &t.commandText.pos, &word, nullptr)) {
    if (required) {
      VtCommandFailed("Parameter in command is missing.\n");
    }
    return false;
  }
  t.token.set(std::move(word), t.commandText.lineNumber);
  return true;
}

int64_t VtParseInteger(const std::string &word) {
  // An empty word reads as a sign without digits, as "-" and "+" do.
  if (word.empty() || word == "-" || word == "+") {
    VtCommandFailed("Numeral has a sign but no digits.\n");
  }
  bool negative = !word.empty() && word[0] == '-';
  uint64_t magnitude = 0;
  std::string message;
  if (!VtParseUnsignedInt(negative ? word.substr(1) : word, &magnitude, &message)) {
    VtCommandFailed(message);
  }
  constexpr uint64_t limit = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  if (negative) {
    // A negative numeral may go one past the positive limit: "-9223372036854775808" has magnitude
    // 2^63, which is answered as the int64 minimum directly, because negating it as a signed value
    // would overflow.
    if (magnitude > limit + 1) {
      VtCommandFailed("The number is too big.\n");
    }
    return magnitude == limit + 1 ? std::numeric_limits<int64_t>::min()
                                  : -static_cast<int64_t>(magnitude);
  }
  if (magnitude > limit) {
    VtCommandFailed("The number is too big.\n");
  }
  return static_cast<int64_t>(magnitude);
}

int VtNextInt32Arg() {
  VtTool &t = Vt();
  const std::string &s = t.commandText.text;
  size_t i = t.commandText.pos;
  while (i < s.size() && VtIsBlank(s[i])) {
    ++i;
  }
  // The first non-blank character must be a sign or digit before the word is taken as a token.
  if (i >= s.size() || std::string("+-0123456789").find(s[i]) == std::string::npos) {
    VtCommandFailed("Expected a numeric argument.\n");
  }
  VtNextToken(true);
  int64_t v = VtParseInteger(t.token.text);
  if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max()) {
    VtCommandFailed("The number is too big.\n");
  }
  return static_cast<int>(v);
}

bool VtNextOptionalInt(int *out) {
  VtTool &t = Vt();
  size_t before = t.commandText.pos;
  if (!VtNextToken(false)) {
    return false;
  }
  // Only a peek: the position is rewound so that VtNextInt32Arg reads the same word again, with
  // its numeric and range checks.
  t.commandText.pos = before;
  *out = VtNextInt32Arg();
  return true;
}
