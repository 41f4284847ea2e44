// The password files of both libraries' logins over any file: the password
// is the file's whole text less its trailing line feeds (never the first
// character) when the file is not empty and fits, and nothing otherwise.
// The two readers must agree on every file their limits both allow.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_scratch_file.h"
#include "login_secrets.h"
#include "ts_login.h"
#include "twk_login.h"

namespace {

// The password a file of these bytes holds, or false when it holds none.
bool expected(const std::string &bytes, size_t limit, std::string *password) {
  if (bytes.empty() || bytes.size() > limit) return false;
  *password = bytes;
  while (password->size() > 1 && password->back() == '\n') password->pop_back();
  return true;
}

void check(const char *answer, const char *out, bool ok, const std::string &password) {
  if ((answer != nullptr) != ok) std::abort();
  if (answer == nullptr) return;
  if (answer != out) std::abort();
  // Compared as C texts: a NUL inside the file ends the password there.
  if (strcmp(answer, password.c_str()) != 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static fuzz_file::Scratch file("password");
  const std::string bytes(reinterpret_cast<const char *>(data), size);
  const char *path = file.fill(data, size);
  std::string password;

  static char rpcOut[LOGIN_PASSWORD_SIZE];
  char msg[512];
  const bool rpcOk = expected(bytes, LOGIN_PASSWORD_SIZE - 1, &password);
  check(LoginResolvePassword(path, TWK_LOGIN_PW_FILE, rpcOut, msg, sizeof msg), rpcOut, rpcOk,
        password);

  static char tsOut[TS_PASSWORD_SIZE];
  const char *failure = nullptr;
  const bool tsOk = expected(bytes, TS_PASSWORD_MAX, &password);
  check(tsResolvePassword(path, TWK_LOGIN_PW_FILE, tsOut, &failure), tsOut, tsOk, password);
  if (!tsOk && failure == nullptr) std::abort();
  return 0;
}
