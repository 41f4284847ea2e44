// Scoped changes of process-wide state that tests of the environment, file
// names and time stamps make: a variable, the current directory, the zone.
#ifndef TW_TESTS_HOST_ENV_GUARD_H
#define TW_TESTS_HOST_ENV_GUARD_H

#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

// Sets (or, with nullopt, removes) a variable and puts the old state back.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
    if (const char *old = getenv(name_.c_str())) old_ = old;
    apply(value);
  }
  ~ScopedEnv() { apply(old_); }
  ScopedEnv(const ScopedEnv &) = delete;
  ScopedEnv &operator=(const ScopedEnv &) = delete;

 private:
  void apply(const std::optional<std::string> &value) {
    if (value) {
      setenv(name_.c_str(), value->c_str(), 1);
    } else {
      unsetenv(name_.c_str());
    }
    if (name_ == "TZ") tzset();
  }
  std::string name_;
  std::optional<std::string> old_;
};

// Changes the current directory and goes back to the old one.
class ScopedCwd {
 public:
  explicit ScopedCwd(const std::string &dir) {
    char buf[4096];
    if (getcwd(buf, sizeof buf) != nullptr) old_ = buf;
    if (chdir(dir.c_str()) != 0) abort();
  }
  ~ScopedCwd() {
    if (!old_.empty() && chdir(old_.c_str()) != 0) abort();
  }
  ScopedCwd(const ScopedCwd &) = delete;
  ScopedCwd &operator=(const ScopedCwd &) = delete;

 private:
  std::string old_;
};

inline std::string CurrentDir() {
  char buf[4096];
  return getcwd(buf, sizeof buf) != nullptr ? buf : "";
}

#endif
