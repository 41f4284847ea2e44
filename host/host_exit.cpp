// Exit handlers, the exit routine and the child log file.
#include "host_exit.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "host_debug_env.h"
#include "host_dir.h"
#include "host_env.h"

namespace {

// The stack grows down: top points at the most recent handler, and at
// exitSlots + UTL_EXIT_HANDLER_SLOTS when the stack is empty.  Registration
// and running are meant for one thread at a time.
UtlExitHandler exitSlots[UTL_EXIT_HANDLER_SLOTS];
UtlExitHandler *exitTop = exitSlots + UTL_EXIT_HANDLER_SLOTS;

std::atomic<int> exitCalls{0};
std::atomic<unsigned> exitFlags{0};

bool childLogMayBeDeleted() {
  if (!HostEnvIsSet("TW_FORCE_CLEAN_LOG_FILE_DELETE")) return false;
  if (exitFlags.load() & UTL_EXIT_FLAG_KEEP_LOG) return false;
  if (HostDebugSocketsLevel() > 0) return false;
  if (HostEnvIsSet("TW_KEEP_ALL_LOGS")) return false;
  return true;
}

void deleteChildLog() {
  const char *name = HostChildLogName();
  if (name == nullptr) return;
  // The log is normally where this process's standard output and error go:
  // nothing may be written to it once it is gone.
  fflush(stdout);
  fflush(stderr);
  fclose(stdout);
  fclose(stderr);
  int err = 0;
  HostDeleteFile(name, &err);
  HostChildLogNameClear();
}

}  // namespace

int UtlRegisterExitHandler(UtlExitHandler handler) {
  if (exitTop == exitSlots) return 1;
  *--exitTop = handler;
  return 0;
}

void UtlRunExitHandlers() {
  // Pop before calling: a handler that registers another (or runs the
  // handlers itself) never sees its own slot again.
  UtlExitHandler *end = exitSlots + UTL_EXIT_HANDLER_SLOTS;
  while (exitTop < end) {
    UtlExitHandler handler = *exitTop;
    *exitTop++ = nullptr;
    if (handler != nullptr) handler();
  }
}

void UtlExitCleanup(int status) {
  UtlRunExitHandlers();
  if (status == 0 && childLogMayBeDeleted()) deleteChildLog();
}

int UtlExit(int status, int line, int flag) {
  int earlier = exitCalls.fetch_add(1);
  if (earlier > 0) return earlier;
  UtlExitCleanup(status);
  HostExit(status);
}

void UtlKeepLogFile() {
  exitFlags.fetch_or(UTL_EXIT_FLAG_KEEP_LOG);
}

unsigned UtlExitFlags() {
  return exitFlags.load();
}

void HostExit(int status) {
  exit(status);
}
