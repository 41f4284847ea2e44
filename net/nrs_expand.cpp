// Environment expansion of an NRS: "$NAME" and "${NAME}" are replaced by the
// variable's value before the text is parsed, up to the body, which is
// copied as written.  "^" protects the next "$" or "!" (and stays in the
// text for the tokenizer, which drops it).
#include <cctype>
#include <cstdio>
#include <cstring>

#include "host_env.h"
#include "host_error.h"
#include "nrs.h"

namespace {

// The expanded text must stay below this many characters.
constexpr size_t kLimit = NRS_EXPAND_SIZE - 1;

bool isNameChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

int overflow(char *errText) {
  HostAppendErrText(errText, "NRS Parse Error: environment expansion overflowed.");
  return 0;
}

int notDefined(char *errText, const char *name) {
  char msg[HOST_ERRTEXT_SIZE];
  snprintf(msg, sizeof msg, "NRS Parse Error: the environment variable '%s' is not defined.", name);
  HostAppendErrText(errText, msg);
  return 0;
}

}  // namespace

int NrsExpandEnv(const char *text, char *out, char *errText) {
  size_t n = 0;
  int bangs = 0;
  bool escaped = false;  // the previous character was a "^" that escapes
  const char *p = text;
  while (*p != '\0') {
    if (bangs >= 2) {
      // The body: copied as it stands.
      if (n >= kLimit) return overflow(errText);
      out[n++] = *p++;
      continue;
    }
    char c = *p;
    if (escaped) {
      // "^" escapes only "$" and "!"; a "^" after a "^" escapes nothing.
      escaped = false;
      if (n >= kLimit) return overflow(errText);
      out[n++] = c;
      ++p;
      continue;
    }
    if (c == '^') {
      escaped = true;
    } else if (c == '!') {
      ++bangs;
    } else if (c == '$') {
      // The name on the stack, as every text of the expansion.
      const char *from = ++p;
      const char *to;
      if (*p == '{') {
        const char *close = p + 1;
        while (*close != '\0' && *close != '}') ++close;
        if (*close == '\0') return overflow(errText);
        from = p + 1;
        to = close;
        p = close + 1;
      } else {
        const char *end = p;
        while (isNameChar(*end)) ++end;
        to = end;
        p = end;
      }
      const size_t length = static_cast<size_t>(to - from);
      if (length >= kLimit) return overflow(errText);
      char name[NRS_EXPAND_SIZE];
      memcpy(name, from, length);
      name[length] = '\0';
      char value[NRS_EXPAND_SIZE];
      if (HostGetEnv(name, value, sizeof value) == 0) return notDefined(errText, name);
      size_t len = strlen(value);
      if (len == 0 || n + len >= kLimit) return notDefined(errText, name);
      for (size_t i = 0; i < len; ++i) out[n++] = value[i];
      continue;
    }
    if (n >= kLimit) return overflow(errText);
    out[n++] = c;
    ++p;
  }
  out[n] = '\0';
  return 1;
}
