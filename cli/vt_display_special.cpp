// The display of results that need no session to be shown: SmallIntegers,
// true, false and nil.
#include <cinttypes>
#include <cstdio>

#include "vt_tool.h"

bool VtDisplaySpecial(OopType oop, std::string *out) {
  constexpr OopType kFalse = 0x0C;
  if ((oop & 7) == 2) {
    // Arithmetic shift: the value is signed in bits 3 to 63.
    int64_t value = static_cast<int64_t>(oop) >> 3;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%" PRId64, value);
    *out = buf;
    return true;
  }
  if (oop == VT_OOP_TRUE) {
    *out = "true";
    return true;
  }
  if (oop == kFalse) {
    *out = "false";
    return true;
  }
  if (oop == OOP_NIL) {
    *out = "nil";
    return true;
  }
  return false;
}
