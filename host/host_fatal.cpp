// The fatal path.  The original shows a message box and then ends through the
// platform's fatal application exit; here the box's caption and text go to
// standard error, then the exit text, then abort().
#include "host_fatal.h"

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "fault_chain.h"

namespace {

constexpr const char kFatalCaption[] = "Fatal Internal Tarnwell Error";
constexpr const char kFatalExitText[] = "Tarnwell Internal Error";

// The message box: caption and text on standard error.
void hostFatalBox(const char *message) {
  fprintf(stderr, "%s\n", kFatalCaption);
  if (message != nullptr) {
    fprintf(stderr, "%s\n pid=%d\n", message, static_cast<int>(getpid()));
  } else {
    fprintf(stderr, "Unknown reason, pid=%d\n", static_cast<int>(getpid()));
  }
  fflush(stderr);
}

[[noreturn]] void hostFatalExit() {
  fprintf(stderr, "%s\n", kFatalExitText);
  fflush(stderr);
  abort();
}

[[noreturn]] void hostFatal(const char *message) {
  fflush(stderr);
  hostFatalBox(message);
  if (HostDebuggerAttached()) raise(SIGTRAP);  // break into the debugger
  hostFatalExit();
}

}  // namespace

void HostCallDebuggerMsg(const char *message) {
  hostFatal(message);
}

void HostCallDebuggerMsg_fl(const char *message, const char *file, int line) {
  char text[4096];
  snprintf(text, sizeof text, "%s, File %s line %d\n", message != nullptr ? message : "",
           file != nullptr ? file : "", line);
  hostFatal(text);
}

void HostGuarantee(bool condition, const char *file, int line) {
  if (!condition) HostCallDebuggerMsg_fl("UTL_GUARANTEE failed", file, line);
}
