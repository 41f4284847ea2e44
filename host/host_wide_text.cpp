// UTF-8 <-> wide text for the wide-name file functions.
#include "host_wide_text.h"

#include <cstdint>

namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool isScalar(uint32_t c) {
  return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
}

// Length of the sequence that starts with lead, or 0 for a byte that cannot
// start one.
int sequenceLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

}  // namespace

bool HostWideToUtf8(const wchar_t *text, std::string *out) {
  if (text == nullptr) return false;
  std::string s;
  for (const wchar_t *p = text; *p != L'\0'; ++p) {
    const uint32_t c = static_cast<uint32_t>(*p);
    if (!isScalar(c)) return false;
    if (c < 0x80) {
      s += static_cast<char>(c);
    } else if (c < 0x800) {
      s += static_cast<char>(0xC0 | (c >> 6));
      s += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      s += static_cast<char>(0xE0 | (c >> 12));
      s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      s += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      s += static_cast<char>(0xF0 | (c >> 18));
      s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      s += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  *out = std::move(s);
  return true;
}

std::wstring HostUtf8ToWide(const char *text) {
  std::wstring w;
  const auto *p = reinterpret_cast<const unsigned char *>(text);
  while (*p != 0) {
    const int len = sequenceLength(*p);
    uint32_t c = len == 1 ? *p : (len == 2 ? *p & 0x1F : (len == 3 ? *p & 0x0F : *p & 0x07));
    int i = 1;
    for (; i < len; ++i) {
      if ((p[i] & 0xC0) != 0x80) break;
      c = (c << 6) | (p[i] & 0x3F);
    }
    // A bad sequence (cut short, overlong, a surrogate, beyond the range)
    // gives one replacement for its lead byte; scanning resumes after it.
    const bool overlong = (len == 3 && c < 0x800) || (len == 4 && c < 0x10000);
    if (len == 0 || i < len || overlong || !isScalar(c)) {
      w += static_cast<wchar_t>(kReplacement);
      ++p;
      continue;
    }
    w += static_cast<wchar_t>(c);
    p += len;
  }
  return w;
}
