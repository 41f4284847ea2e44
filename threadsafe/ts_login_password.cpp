// Where the thread-safe login's password comes from: the argument itself,
// the file it names, or the environment variable it names.  The buffer
// holds one byte more than the longest password, for the terminator.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host_file.h"
#include "login_secrets.h"
#include "ts_login.h"
#include "twk_login.h"

namespace {

bool readPasswordFile(const char *name, char *out) {
  if (name == nullptr || name[0] == '\0') return false;
  struct stat st;
  if (stat(name, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (st.st_size <= 0 || static_cast<size_t>(st.st_size) > TS_PASSWORD_MAX) return false;
  FILE *f = HostFopenErrno(name, "r", nullptr);
  if (f == nullptr) return false;
  const size_t want = static_cast<size_t>(st.st_size);
  const size_t got = fread(out, 1, want, f);
  fclose(f);
  if (got != want) {
    LoginWipe(out, TS_PASSWORD_SIZE);
    return false;
  }
  size_t len = got;
  out[len] = '\0';
  // Trailing LFs go; the first character stays even when it is one.
  while (len > 1 && out[len - 1] == '\n') out[--len] = '\0';
  return true;
}

}  // namespace

const char *tsResolvePassword(const char *arg, uint32_t flags, char *out, const char **failure) {
  out[0] = '\0';
  if (flags & TWK_LOGIN_PW_FILE) {
    if (readPasswordFile(arg, out)) return out;
    *failure = "failure get password from file";
    return nullptr;
  }
  if (flags & TWK_LOGIN_PW_ENVVAR) {
    const char *value = arg != nullptr && arg[0] != '\0' ? getenv(arg) : nullptr;
    // A longer value would be cut by the buffer: refused rather than cut.
    if (value != nullptr && strlen(value) <= TS_PASSWORD_MAX) {
      memcpy(out, value, strlen(value) + 1);
      return out;
    }
    *failure = "failure get password from env var";
    return nullptr;
  }
  return arg != nullptr ? arg : "";
}
