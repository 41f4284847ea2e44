// Checks of texts whose numbers vary from run to run (thread ids, pointers,
// times) without a regular-expression engine: a shape is the text itself,
// where "{d}" stands for one or more decimal digits and "{x}" for one or more
// upper-case hexadecimal digits.
#ifndef TW_TESTS_TEXT_SHAPE_H
#define TW_TESTS_TEXT_SHAPE_H

#include <cstddef>
#include <string_view>

namespace text_shape_detail {

inline bool isDigitOf(char c, char kind) {
  return (c >= '0' && c <= '9') || (kind == 'x' && c >= 'A' && c <= 'F');
}

inline bool isWildcard(std::string_view shape) {
  return shape.size() >= 3 && shape[0] == '{' && (shape[1] == 'd' || shape[1] == 'x') &&
         shape[2] == '}';
}

// Whether shape matches the start of text (all of it when whole).
inline bool matchesAt(std::string_view text, std::string_view shape, bool whole) {
  while (!shape.empty() && !isWildcard(shape)) {
    if (text.empty() || text[0] != shape[0]) return false;
    text.remove_prefix(1);
    shape.remove_prefix(1);
  }
  if (shape.empty()) return !whole || text.empty();
  const char kind = shape[1];
  size_t n = 0;
  while (n < text.size() && isDigitOf(text[n], kind)) n++;
  // Every run length from the longest down, so that a digit the shape names
  // next can still match.
  for (; n > 0; n--) {
    if (matchesAt(text.substr(n), shape.substr(3), whole)) return true;
  }
  return false;
}

}  // namespace text_shape_detail

// Whether text holds shape somewhere.
inline bool ContainsShape(std::string_view text, std::string_view shape) {
  for (size_t at = 0; at <= text.size(); at++) {
    if (text_shape_detail::matchesAt(text.substr(at), shape, false)) return true;
  }
  return false;
}

// Whether the whole of text has shape.
inline bool HasShape(std::string_view text, std::string_view shape) {
  return text_shape_detail::matchesAt(text, shape, true);
}

#endif
