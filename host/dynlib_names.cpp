// File names of the system's library kinds, and library-name translation.
#include "dynlib.h"

#include <cstdio>
#include <cstring>

#include "utl_string.h"

namespace {

#define TW_STR2(x) #x
#define TW_STR(x) TW_STR2(x)

constexpr const char *kBitsWord = TW_STR(TW_BITS);

#undef TW_STR
#undef TW_STR2
constexpr const char *kLibSuffix = ".so";

// Base names by kind; kinds 1-24 are valid, only these can be named.
const char *baseNameOfKind(int kind) {
  switch (kind) {
    case DYNLIB_KIND_TWKRPC:
      return "libtwkrpc";
    case DYNLIB_KIND_SSL:
      return "libssl";
    case DYNLIB_KIND_TWKTS:
      return "libtwkts";
    case DYNLIB_KIND_TWKLNK_SLOW:
      return "libtwklnk_slow";
    case DYNLIB_KIND_TWKLNK_NOOP:
      return "libtwklnk_noop";
    default:
      return nullptr;
  }
}

}  // namespace

int DynLibFileName(int kind, char *name, size_t size, char *errText, size_t errSize,
                   const char *versionText) {
  const char *base = (kind >= 1 && kind <= 24) ? baseNameOfKind(kind) : nullptr;
  if (base == nullptr) {
    if (errText != nullptr && errSize > 0) {
      snprintf(errText, errSize, "[Internal error]: invalid library kind %d for platform", kind);
    }
    return 0;
  }
  const char *version = versionText != nullptr ? versionText : TW_VERSION_TEXT;
  snprintf(name, size, "%s-%s-%s%s", base, version, kBitsWord, kLibSuffix);
  return 1;
}

char *DynLibTranslateName(char *out, size_t size, const char *name) {
  // Leading blanks and tabs are no part of a name (a name read from a
  // setting or a command often carries them).  Past them, Unix-style and
  // Windows-style names need no translation on this platform: every name a
  // caller gives is already native.
  while (*name == ' ' || *name == '\t') ++name;
  UtlStrlcpy(out, name, size);
  return out;
}

void HostSlashesToBackslashes(char *text) {
  for (char *p = text; *p != '\0'; ++p) {
    if (*p == '/') *p = '\\';
  }
}
