// Object specifications of the execution and expectation commands.
#include <cstdint>
#include <limits>

#include "twk_err_jump.h"
#include "twk_messages.h"
#include "twk_object.h"
#include "twk_oop.h"
#include "twk_symbols.h"
#include "vt_code_session.h"
#include "vt_library.h"
#include "vt_object_args.h"
#include "vt_state.h"
#include "vt_text.h"
#include "vt_tool.h"

namespace {

constexpr OopType kErrorCategory = 231169;
constexpr OopType kNumberClass = 71937;  // answers fromString: for other numerals

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

bool isLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

// "@n": the reference itself, checked to exist (except the error category,
// which is never fetched).
OopType referenceOf(const std::string &word) {
  std::string digits = word.substr(1);
  if (digits.empty() || !(isDigit(digits[0]) || digits[0] == '+' || digits[0] == '-')) {
    VtCommandFailed("Expected a numeric argument.\n");
  }
  if (digits[0] == '-') {
    VtCommandFailed("unexpected minus sign in unsigned number.\n");
  }
  size_t i = digits[0] == '+' ? 1 : 0;
  if (i == digits.size()) {
    VtCommandFailed("Numeral has a sign but no digits.\n");
  }
  uint64_t value = 0;
  for (; i < digits.size(); ++i) {
    if (!isDigit(digits[i])) {
      VtCommandFailed("invalid character in integer\n");
    }
    unsigned d = static_cast<unsigned>(digits[i] - '0');
    if (value > (std::numeric_limits<uint64_t>::max() - d) / 10) {
      VtCommandFailed("The number is too big.\n");
    }
    value = value * 10 + d;
  }
  if (value != kErrorCategory) {
    TwkFetchClass(value);
    VtCheckTwkErr();
  }
  return value;
}

// A numeral: a SmallInteger or LargeInteger when it is an integer within
// 64 bits, else whatever the number class makes of the text.
OopType numberOf(const std::string &word, int *kind) {
  size_t i = word[0] == '+' || word[0] == '-' ? 1 : 0;
  bool integer = i < word.size();
  uint64_t magnitude = 0;
  for (size_t j = i; j < word.size() && integer; ++j) {
    if (!isDigit(word[j])) {
      integer = false;
      break;
    }
    unsigned d = static_cast<unsigned>(word[j] - '0');
    if (magnitude > (std::numeric_limits<uint64_t>::max() - d) / 10) {
      integer = false;
      break;
    }
    magnitude = magnitude * 10 + d;
  }
  const uint64_t limit = word[0] == '-' ? (uint64_t{1} << 63) : (uint64_t{1} << 63) - 1;
  if (integer && magnitude <= limit) {
    int64_t value =
        word[0] == '-' ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
    OopType oop = TwkI64ToOop(value);
    VtCheckTwkErr();
    *kind = (oop & 7) == 2 ? 0 : 2;
    return oop;
  }
  OopType text = TwkNewString(word.c_str());
  VtCheckTwkErr();
  OopType oop = TwkPerform(kNumberClass, "fromString:", &text, 1);
  VtQueueRelease(text);
  VtCheckTwkErr();
  *kind = 2;
  return oop;
}

OopType nameOf(const std::string &word) {
  if (word == "LastResult") {
    return VtLastResult();
  }
  if (word == "LastText") {
    return VtLastText();
  }
  if (word == "ErrorCount") {
    return (static_cast<OopType>(Vt().errorCount) << 3) | 2;
  }
  OopType oop = VtResolveName(word);
  if (oop == OOP_ILLEGAL) {
    VtCommandFailed("Could not find an object named " + word + "\n");
  }
  return oop;
}

OopType classToken(const std::string &word) {
  if (word.empty()) {
    VtCommandFailed("Parameter in command is missing.\n");
  }
  if (word[0] == '@') {
    return referenceOf(word);
  }
  return nameOf(word);
}

}  // namespace

OopType &VtLastResult() {
  return VtCode().lastResult;
}

void VtForgetLastValues() {
  VtCodeState &c = VtCode();
  c.lastResult = OOP_NIL;
  c.lastText = OOP_NIL;
  c.pendingText.clear();
  c.havePendingText = false;
}

bool VtReadObjectSpec(bool required, VtObjSpec *out) {
  VtTool &t = Vt();
  const std::string &s = t.commandText.text;
  size_t i = t.commandText.pos;
  while (i < s.size() && VtIsBlank(s[i])) {
    ++i;
  }
  const bool quoted = i < s.size() && s[i] == '\'';
  if (!VtNextToken(required)) {
    return false;
  }
  const std::string word = t.token.text;
  *out = VtObjSpec();
  if (quoted) {
    out->object = TwkNewString(word.c_str());
    VtCheckTwkErr();
    out->kind = 2;
    return true;
  }
  const char c = word[0];
  const bool signedNumber =
      (c == '+' || c == '-') && word.size() > 1 && (isDigit(word[1]) || word[1] == '.');
  if (c == '@') {
    out->object = referenceOf(word);
  } else if (c == '%' || c == '/') {
    std::string name = word.substr(1);
    if (name.empty() && VtNextToken(true)) {
      name = t.token.text;
    }
    out->object = classToken(name);
    out->kind = c == '%' ? 1 : 3;
  } else if (isDigit(c) || signedNumber) {
    out->object = numberOf(word, &out->kind);
  } else if (isLetter(c)) {
    out->object = nameOf(word);
  } else if (c == '#' && word.size() > 1) {
    out->object = TwkNewSymbol(word.c_str() + 1);
    VtCheckTwkErr();
    out->kind = 2;
  } else if (word == "**") {
    out->object = VtLastResult();
  } else {
    VtCommandFailed("The object specification is illegal.\n");
  }
  return true;
}
