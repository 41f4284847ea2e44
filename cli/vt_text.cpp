// Pure text routines: terminal escaping, the token reader's words, quote-
// aware searches and byte-order marks.
#include "vt_text.h"

#include "login_secrets.h"

#include <cctype>
#include <cstdio>

int VtNextUtf8Character(const unsigned char *s, size_t length, uint32_t *codePoint) {
  if (length == 0) {
    return 0;
  }
  unsigned char b = s[0];
  int n;
  uint32_t cp;
  if (b < 0x80) {
    *codePoint = b;
    return 1;
  } else if ((b & 0xE0) == 0xC0) {
    n = 2;
    cp = b & 0x1F;
  } else if ((b & 0xF0) == 0xE0) {
    n = 3;
    cp = b & 0x0F;
  } else if ((b & 0xF8) == 0xF0) {
    n = 4;
    cp = b & 0x07;
  } else {
    return 0;
  }
  if (length < static_cast<size_t>(n)) {
    return 0;
  }
  for (int i = 1; i < n; ++i) {
    if ((s[i] & 0xC0) != 0x80) {
      return 0;
    }
    cp = (cp << 6) | (s[i] & 0x3F);
  }
  // Overlong forms, surrogates and values past the last plane are not
  // characters: a terminal would show them as garbage.
  static const uint32_t minimum[5] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < minimum[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    return 0;
  }
  *codePoint = cp;
  return n;
}

static void appendHex(std::string *out, unsigned value, int digits) {
  char buf[16];
  std::snprintf(buf, sizeof buf, digits == 2 ? "\\u%02x" : "\\u%04x", value);
  *out += buf;
}

std::string VtEscapeForTty(const char *text, size_t length, bool utf8, bool xterm) {
  std::string out;
  out.reserve(length + 8);
  const auto *s = reinterpret_cast<const unsigned char *>(text);
  size_t i = 0;
  while (i < length) {
    unsigned char b = s[i];
    if (b < 128) {
      if (b == 127) {
        out += "^?";
      } else if (b >= 32 || b == '\n' || b == '\t') {
        out += static_cast<char>(b);
      } else {
        out += '^';
        out += static_cast<char>(b + 64);
      }
      ++i;
      continue;
    }
    if (utf8) {
      uint32_t cp = 0;
      int n = VtNextUtf8Character(s + i, length - i, &cp);
      if (n == 0) {
        appendHex(&out, b, 2);
        ++i;
        continue;
      }
      if (cp >= 256) {
        appendHex(&out, cp, 4);
      } else if (cp >= 176) {
        if (xterm) {
          appendHex(&out, cp, 2);
        } else {
          out.append(text + i, n);
        }
      } else if (cp >= 128 && cp <= 160) {
        appendHex(&out, cp, 2);
      } else if (cp == 173) {
        out += '-';
      } else {
        out.append(text + i, n);
      }
      i += n;
      continue;
    }
    if (b <= 160) {
      appendHex(&out, b, 2);
    } else if (b == 173) {
      out += '-';
    } else if (b <= 175 || !xterm) {
      out += static_cast<char>(b);
    } else {
      appendHex(&out, b, 2);
    }
    ++i;
  }
  return out;
}

size_t VtFindUnquotedSemicolon(std::string_view text, size_t from) {
  bool quoted = false;
  for (size_t i = from; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\'') {
      // Inside a string, '' is a quote and the string goes on: toggling
      // twice gives exactly that.
      quoted = !quoted;
    } else if (c == ';' && !quoted) {
      return i;
    }
  }
  return std::string_view::npos;
}

bool VtReadWord(std::string_view s, size_t *pos, std::string *word, size_t *begin) {
  size_t i = *pos;
  while (i < s.size() && VtIsBlank(s[i])) {
    ++i;
  }
  word->clear();
  if (begin != nullptr) {
    *begin = i;
  }
  if (i >= s.size()) {
    *pos = s.size();
    return false;
  }
  if (s[i] == '\'') {
    ++i;
    // Room for the rest of the text: a quoted password never grows the
    // word, so no freed buffer keeps a piece of it.
    word->reserve(s.size() - i);
    while (i < s.size()) {
      if (s[i] == '\'') {
        if (i + 1 < s.size() && s[i + 1] == '\'') {
          *word += '\'';
          i += 2;
          continue;
        }
        ++i;
        break;
      }
      *word += s[i++];
    }
  } else {
    size_t j = i;
    while (j < s.size() && !VtIsBlank(s[j])) {
      ++j;
    }
    word->assign(s.substr(i, j - i));
    i = j;
  }
  *pos = i;
  return true;
}

void VtWipe(std::string *text) {
  LoginWipe(text->data(), text->capacity());
  text->clear();
}

VtBom VtClassifyBom(const unsigned char *s, size_t n) {
  if (n >= 3 && s[0] == 0xEF && s[1] == 0xBB && s[2] == 0xBF) {
    return VT_BOM_UTF8;
  }
  if (n >= 2 && s[0] == 0xFE && s[1] == 0xFF) {
    return VT_BOM_UTF16_BE;
  }
  if (n >= 2 && s[0] == 0xFF && s[1] == 0xFE) {
    // FF FE 00 00 is the UTF-32 mark; a third or fourth byte that is not 0
    // is UTF-16 text.  Bytes past the end of the line count as 0.
    bool zeros = (n < 3 || s[2] == 0) && (n < 4 || s[3] == 0);
    return zeros ? VT_BOM_UTF32_LE : VT_BOM_UTF16_LE;
  }
  if (n >= 4 && s[0] == 0 && s[1] == 0 && s[2] == 0xFE && s[3] == 0xFF) {
    return VT_BOM_UTF32_BE;
  }
  return VT_BOM_NONE;
}

std::string VtUpperWord(std::string_view word) {
  std::string upper(word);
  for (char &c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return upper;
}
