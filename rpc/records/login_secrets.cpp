// Password sources and the wiping of password copies.
#include "login_secrets.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host_env.h"
#include "host_file.h"
#include "twk_login.h"
#include "utl_string.h"

// explicit_bzero is used so the store is not removed as dead before a following free. A null
// pointer or a zero length does nothing.
void LoginWipe(void *p, size_t n) {
  if (p != nullptr && n > 0) explicit_bzero(p, n);
}

// All size bytes are wiped before the buffer is released. Copying is deleted so that only one
// object ever frees a given buffer.
LoginKeyBytes::~LoginKeyBytes() {
  if (bytes != nullptr) LoginWipe(bytes, static_cast<size_t>(size));
  free(bytes);
}

// Only the bytes before the first terminator are wiped.
void LoginWipeFree(char *text) {
  if (text == nullptr) return;
  LoginWipe(text, strlen(text));
  free(text);
}

void LoginDefaultSrpPassword(char *buf, size_t size) {
  if (size == 0) return;
  const char *value = getenv(kDefaultSrpPasswordVar);
  UtlStrlcpy(buf, value != nullptr && value[0] != '\0' ? value : "mangowhip", size);
}

namespace {

// The file's whole text, of n bytes with 0 < n < LOGIN_PASSWORD_SIZE, with its
// trailing newlines removed (never the first character).
bool readPasswordFile(const char *name, char *out) {
  if (name == nullptr || name[0] == '\0') return false;
  int err = 0;
  // HostFopen's error code is not used; any failure is reported only as false.
  FILE *f = HostFopen(name, "rb", &err);
  if (f == nullptr) return false;
  bool ok = false;
  if (fseeko(f, 0, SEEK_END) == 0) {
    const off_t n = ftello(f);
    // At most LOGIN_PASSWORD_SIZE - 1 bytes are accepted, leaving room for the terminator. An
    // empty file is refused.
    if (n > 0 && static_cast<size_t>(n) + 1 <= LOGIN_PASSWORD_SIZE && fseeko(f, 0, SEEK_SET) == 0 &&
        fread(out, 1, static_cast<size_t>(n), f) == static_cast<size_t>(n)) {
      // Trailing newlines are stripped but one character is always kept. For example, "pw\n\n"
      // becomes "pw", and a file holding only "\n" stays "\n".
      size_t len = static_cast<size_t>(n);
      out[len] = '\0';
      while (len > 1 && out[len - 1] == '\n') out[--len] = '\0';
      ok = true;
    }
  }
  fclose(f);
  // On any failure the whole buffer is wiped, because a short read may have left part of the file
  // in it.
  if (!ok) LoginWipe(out, LOGIN_PASSWORD_SIZE);
  return ok;
}

}  // namespace

const char *LoginResolvePassword(const char *arg, uint32_t flags, char *out, char *msg,
                                 size_t msgSize) {
  out[0] = '\0';
  // The file flag is tested before the environment flag, so the file wins if both are set.
  if (flags & TWK_LOGIN_PW_FILE) {
    if (readPasswordFile(arg, out)) return out;
    snprintf(msg, msgSize, "Could not open or read password file %s", arg != nullptr ? arg : "(null)");
    return nullptr;
  }
  if (flags & TWK_LOGIN_PW_ENVVAR) {
    // A null or empty name is treated as an unset variable. A value of LOGIN_PASSWORD_SIZE
    // characters or more is refused rather than cut.
    const char *value = arg != nullptr && arg[0] != '\0' ? getenv(arg) : nullptr;
    if (value != nullptr && strlen(value) < LOGIN_PASSWORD_SIZE) {
      UtlStrlcpy(out, value, LOGIN_PASSWORD_SIZE);
      return out;
    }
    snprintf(msg, msgSize, "Could not open or read password env var %s",
             arg != nullptr ? arg : "(null)");
    return nullptr;
  }
  // The argument is used as it is: copying it into out would cut a long one.
  return arg != nullptr ? arg : "";
}
