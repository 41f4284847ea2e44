/*
 * Reads a thread's scheduler state from its /proc stat line. ThreadSelfId gets the kernel thread
 * id through the gettid system call. ThreadAsleep answers false when the file cannot be opened or
 * read, or when its line does not parse.
 */
#include "support/thread_sleep.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

pid_t ThreadSelfId() {
  return static_cast<pid_t>(syscall(SYS_gettid));
}

bool ThreadAsleep(pid_t tid) {
  char path[64];
  snprintf(path, sizeof path, "/proc/self/task/%d/stat", static_cast<int>(tid));
  FILE *f = fopen(path, "re");
  if (f == nullptr) return false;
  char line[512] = "";
  const bool got = fgets(line, sizeof line, f) != nullptr;
  fclose(f);
  if (!got) return false;
  // "tid (name) state ...": the name may hold spaces and parentheses.
  const char *close = strrchr(line, ')');
  if (close == nullptr || close[1] != ' ') return false;
  // Example: "12 (a) b) S 1 ..." has its last ')' before " S", so close[2] is 'S' whatever the
  // name holds.
  return close[2] == 'S' || close[2] == 'D';
}
