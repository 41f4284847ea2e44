// Method source as it is printed: tabs widened, lone carriage returns made
// into CR LF, and the choice of how source read from a file becomes the
// session's string.  Pure.
#include "vt_code.h"

std::string VtSourceLayout::feed(const char *bytes, size_t count) {
  std::string out;
  out.reserve(count + count / 8);
  for (size_t i = 0; i < count; ++i) {
    const char c = bytes[i];
    if (pendingCr_) {
      // The carriage return held back at the end of the last piece (or
      // just now) learns what follows it only here.
      out += '\r';
      if (c != '\n') out += '\n';
      pendingCr_ = false;
    }
    if (c == '\r') {
      pendingCr_ = true;
    } else if (c == '\t') {
      out.append(static_cast<size_t>(tab_), ' ');
    } else {
      out += c;
    }
    last_ = c;
    any_ = true;
  }
  return out;
}

std::string VtSourceLayout::finish() {
  std::string out;
  if (pendingCr_) {
    out = "\r\n";
    pendingCr_ = false;
    last_ = '\n';
  }
  if (any_ && last_ != '\n') out += '\n';
  any_ = false;
  return out;
}

bool VtAll7Bit(const unsigned char *bytes, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    if (bytes[i] >= 0x80) return false;
  }
  return true;
}

VtSourcePlan VtPlanMethodSource(bool fileUtf8, bool all7Bit, bool unicode16, bool conversion) {
  if (all7Bit) {
    if (!unicode16) return VT_SRC_AS_IS;
    return conversion ? VT_SRC_BYTES_TO_U16 : VT_SRC_WITH_ALL_U16;
  }
  if (fileUtf8) return VT_SRC_DECODE_UTF8;
  return unicode16 ? VT_SRC_WITH_ALL_U16 : VT_SRC_AS_IS;
}
