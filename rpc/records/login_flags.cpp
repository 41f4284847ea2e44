// Login flag checks: the first failing rule wins.
#include "login_flags.h"

#include <cstdio>
#include <initializer_list>

#include "twk_login.h"
#include "utl_string.h"

// Any value that matches none of the listed constants gets "unknown", so the conflict message
// stays printable even for an unexpected bit.
const char *loginFlagName(uint32_t bit) {
  switch (bit) {
    case TWK_LOGIN_PW_ENCRYPTED_NOT_USED:
      return "TWK_LOGIN_PW_ENCRYPTED_NOT_USED";
    case TWK_LOGIN_IS_SUBORDINATE:
      return "TWK_LOGIN_IS_SUBORDINATE";
    case TWK_LOGIN_FULL_COMPRESSION_ENABLED:
      return " TWK_LOGIN_FULL_COMPRESSION_ENABLED";
    case TWK_LOGIN_ERRS_USE_REF_SET:
      return "TWK_LOGIN_ERRS_USE_REF_SET";
    case TWK_LOGIN_QUIET:
      return "TWK_LOGIN_QUIET";
    case TWK_CLIENT_DOES_SESSION_INIT:
      return "TWK_CLIENT_DOES_SESSION_INIT";
    case TWK_TS_CLIENT:
      return "TWK_TS_CLIENT";
    case TWK_PASSWORDLESS_LOGIN:
      return "TWK_PASSWORDLESS_LOGIN";
    case TWK_LOGIN_SOLO:
      return "TWK_LOGIN_SOLO";
    case TWK_WINDOWS_CLIENT:
      return "TWK_WINDOWS_CLIENT";
    case TWK_ONETIME_PASSWORD:
      return "TWK_ONETIME_PASSWORD";
    case TWK_JWT_PASSWORD:
      return "TWK_JWT_PASSWORD";
    case TWK_LOGIN_PW_FILE:
      return "TWK_LOGIN_PW_FILE";
    case TWK_LOGIN_PW_ENVVAR:
      return "TWK_LOGIN_PW_ENVVAR";
    default:
      return "unknown";
  }
}

// The message is cut to size by snprintf, so msg buffers from both libraries can be of any size.
void loginFlagConflict(uint32_t first, uint32_t second, char *buf, size_t size) {
  snprintf(buf, size, "illegal login flags: Only one of %s and %s may be set", loginFlagName(first),
           loginFlagName(second));
}

// The rules are checked in a fixed order and the first failing one writes its reason into msg and
// returns 0. msg is left untouched when 1 is returned.
int validateLoginFlags(uint32_t flags, char *msg, size_t size, int threadSafe) {
  // Any bit above the low fifteen is refused before the other rules run. A word with an unknown
  // bit therefore never reaches the conflict messages.
  if (flags > 0x7fff) {
    UtlStrlcpy(msg, "Invalid bits set in login flags", size);
    return 0;
  }
  // Only the thread-safe library may carry TWK_TS_CLIENT. The next rule is the mirror image: that
  // library refuses TWK_LOGIN_IS_SUBORDINATE.
  if (!threadSafe && (flags & TWK_TS_CLIENT)) {
    UtlStrlcpy(msg, "TWK_TS_CLIENT must only be set when using thread-safe TWK", size);
    return 0;
  }
  if (threadSafe && (flags & TWK_LOGIN_IS_SUBORDINATE)) {
    UtlStrlcpy(msg, "TWK_LOGIN_IS_SUBORDINATE not supported in thread-safe TWK", size);
    return 0;
  }
  auto both = [flags](uint32_t a, uint32_t b) { return (flags & a) && (flags & b); };
  // A passwordless login may carry none of the five password-source flags. It returns 1 without
  // the pair checks, because every flag in those pairs is in this list and no pair could match.
  if (flags & TWK_PASSWORDLESS_LOGIN) {
    for (uint32_t bit : {TWK_LOGIN_SOLO, TWK_ONETIME_PASSWORD, TWK_JWT_PASSWORD,
                         TWK_LOGIN_PW_FILE, TWK_LOGIN_PW_ENVVAR}) {
      if (flags & bit) {
        loginFlagConflict(TWK_PASSWORDLESS_LOGIN, bit, msg, size);
        return 0;
      }
    }
    return 1;
  }
  // Among the flags left, each pair is mutually exclusive and the first set pair in table order is
  // reported. For example, SOLO, ONETIME and JWT together report SOLO and ONETIME.
  static constexpr uint32_t kPairs[][2] = {{TWK_LOGIN_SOLO, TWK_ONETIME_PASSWORD},
                                           {TWK_LOGIN_SOLO, TWK_JWT_PASSWORD},
                                           {TWK_ONETIME_PASSWORD, TWK_JWT_PASSWORD},
                                           {TWK_LOGIN_PW_FILE, TWK_LOGIN_PW_ENVVAR}};
  for (const auto &pair : kPairs) {
    if (both(pair[0], pair[1])) {
      loginFlagConflict(pair[0], pair[1], msg, size);
      return 0;
    }
  }
  return 1;
}
