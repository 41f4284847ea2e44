// Reading and setting environment variables, the derived TARNWELL, and the
// cached child log name.
#include "host_env.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host_filename.h"
#include "host_wide_text.h"
#include "utl_memory.h"
#include "utl_string.h"

namespace {

// Copies value into buf when it fits with its terminator; otherwise empties
// buf.  An empty value counts as unset.
int answerValue(const char *value, char *buf, size_t size) {
  if (buf == nullptr || size == 0) return 0;
  if (value == nullptr || value[0] == '\0' || strlen(value) >= size) {
    buf[0] = '\0';
    return 0;
  }
  UtlStrlcpy(buf, value, size);
  return 1;
}

// Sets or, for an empty value, removes a variable.  Windows' runtime removes
// a variable given "NAME=", and callers rely on that to remove one.
int setOrRemove(const char *name, const char *value) {
  if (name[0] == '\0' || strchr(name, '=') != nullptr) return 0;
  if (value[0] == '\0') return unsetenv(name) == 0 ? 1 : 0;
  return setenv(name, value, 1) == 0 ? 1 : 0;
}

int deriveTarnwellFromProcess(char *buf, size_t size) {
  char exe[HOST_PATH_BUF_SIZE];
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) {
    if (buf != nullptr && size > 0) buf[0] = '\0';
    return 0;
  }
  exe[n] = '\0';
  return HostDeriveTarnwell(exe, buf, size);
}

std::atomic<char *> childLogName{nullptr};
std::atomic<bool> childLogNameCleared{false};

}  // namespace

int HostDeriveTarnwell(const char *exePath, char *buf, size_t size) {
  if (buf != nullptr && size > 0) buf[0] = '\0';
  const char *last = strrchr(exePath, '/');
  if (last == nullptr) return 0;
  const char *prev = last;
  while (prev > exePath && *--prev != '/') {
  }
  // An executable directly below "/" would make the root the home, and every
  // Linux root has a "sys": never derive that.
  if (*prev != '/' || prev == exePath) return 0;
  // On the stack: the derivation runs inside the lookups of every layer,
  // also where memory has run out.
  char home[HOST_PATH_BUF_SIZE];
  const size_t length = static_cast<size_t>(prev - exePath);
  if (length >= sizeof home) return 0;
  memcpy(home, exePath, length);
  home[length] = '\0';
  if (!HostSubdirExists(home, "bin") || !HostSubdirExists(home, "sys")) return 0;
  if (setenv("TARNWELL", home, 1) != 0) return 0;
  return answerValue(home, buf, size);
}

int HostGetEnv(const char *name, char *buf, size_t size) {
  if (name == nullptr) return answerValue(nullptr, buf, size);
  const char *value = getenv(name);
  if (value == nullptr && HostStrCmpi(name, "TARNWELL") == 0) {
    return deriveTarnwellFromProcess(buf, size);
  }
  return answerValue(value, buf, size);
}

int HostGetEnvW(const wchar_t *name, wchar_t *buf, size_t size) {
  if (buf == nullptr || size == 0) return 0;
  buf[0] = L'\0';
  std::string narrowName;
  if (!HostWideToUtf8(name, &narrowName)) return 0;
  const char *value = getenv(narrowName.c_str());
  if (value == nullptr || value[0] == '\0') return 0;
  const std::wstring wide = HostUtf8ToWide(value);
  if (wide.size() >= size) return 0;
  wmemcpy(buf, wide.c_str(), wide.size() + 1);
  return 1;
}

int HostEnvIsSet(const char *name) {
  if (name == nullptr) return 0;
  const char *value = getenv(name);
  return value != nullptr && value[0] != '\0' ? 1 : 0;
}

int HostSetEnv(const char *name, const char *value) {
  if (name == nullptr) return 0;
  if (value != nullptr) return setOrRemove(name, value);
  const char *eq = strchr(name, '=');
  if (eq == nullptr) return 0;
  // The name apart from its value, in a copy that the caller frees below.
  const size_t length = static_cast<size_t>(eq - name);
  auto *copy = static_cast<char *>(malloc(length + 1));
  if (copy == nullptr) return 0;  // errno ENOMEM, as setenv's own copy leaves it
  memcpy(copy, name, length);
  copy[length] = '\0';
  const int ok = setOrRemove(copy, eq + 1);
  free(copy);
  return ok;
}

int HostSetEnvW(const wchar_t *name, const wchar_t *value) {
  std::string narrowName;
  if (!HostWideToUtf8(name, &narrowName)) return 0;
  if (value == nullptr) return HostSetEnv(narrowName.c_str(), nullptr);
  std::string narrowValue;
  if (!HostWideToUtf8(value, &narrowValue)) return 0;
  return HostSetEnv(narrowName.c_str(), narrowValue.c_str());
}

const char *HostChildLogName() {
  if (childLogNameCleared.load(std::memory_order_acquire)) return nullptr;
  char *cached = childLogName.load(std::memory_order_acquire);
  if (cached != nullptr) return cached;
  char var[64];
  snprintf(var, sizeof var, "TARNWELL_CHILD_LOG_%d", static_cast<int>(getpid()));
  const char *value = getenv(var);
  if (value == nullptr || value[0] == '\0') return nullptr;
  const size_t len = strlen(value);
  char *copy = static_cast<char *>(UtlMalloc(len + 1, "HostChildLogName"));
  memcpy(copy, value, len + 1);
  // Two first calls may race: the loser gives its copy up and answers the
  // winner's, so that every caller sees the same text.
  char *expected = nullptr;
  if (!childLogName.compare_exchange_strong(expected, copy, std::memory_order_acq_rel)) {
    free(copy);
    return expected;
  }
  return copy;
}

void HostChildLogNameClear() {
  // The copy is kept, not freed: a caller on another thread may still hold
  // the pointer.
  childLogNameCleared.store(true, std::memory_order_release);
}

bool HostSubdirExists(const char *directory, const char *name) {
  if (directory == nullptr || name == nullptr) return false;
  char path[256 + 1];
  if (snprintf(path, sizeof path, "%s/%s", directory, name) >= static_cast<int>(sizeof path)) {
    errno = ENAMETOOLONG;
    return false;
  }
  struct stat st;
  return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}
