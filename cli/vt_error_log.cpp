// Result checking and the error log: "vantorerrors.log", appended to while
// checking is on, one line for every rejected result.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sys/time.h>

#include "host_file.h"
#include "vt_state.h"
#include "vt_tool.h"

namespace {

FILE *gLog = nullptr;

}  // namespace

void VtOpenErrorLog() {
  if (gLog != nullptr) {
    return;
  }
  std::string name;
  const char *dir = std::getenv("TW_VANTOR_ERROR_LOG_DIR");
  if (dir != nullptr && *dir != '\0') {
    name = dir;
    if (name.back() != '/') {
      name += '/';
    }
  }
  name += "vantorerrors.log";
  // The name is fixed and its folder may be shared (the current one by
  // default): opened as the library's trace files are, so that a link planted
  // under that name is refused rather than followed, and a new log is private.
  gLog = HostOpenTraceFile(name.c_str(), 0, nullptr);
  if (gLog == nullptr) {
    int err = errno;
    std::fprintf(stderr, "ERROR OPENING %s\n%s\n", name.c_str(), std::strerror(err));
  }
}

void VtCloseErrorLog() {
  Vt().checking = false;
  if (gLog != nullptr) {
    std::fclose(gLog);
    gLog = nullptr;
  }
}

void VtSetChecking(bool on, bool resultMode) {
  VtTool &t = Vt();
  if (!on) {
    VtCloseErrorLog();
    t.resultCheck = false;
    return;
  }
  t.checking = true;
  t.resultCheck = resultMode;
  VtOpenErrorLog();
}

void VtApplyAutoResultCheck() {
  if (std::getenv("TW_VANTOR_AUTO_RESULTCHECK") != nullptr) {
    VtSetChecking(true, true);
  }
}

bool VtInputIsTerminal() {
  VtTool &t = Vt();
  return t.inDepth == 0 && t.stdinIsTty;
}

std::string VtCheckTimeStamp() {
  struct timeval now;
  gettimeofday(&now, nullptr);
  struct tm local;
  time_t secs = now.tv_sec;
  localtime_r(&secs, &local);
  char text[96];
  std::snprintf(text, sizeof text, "vantor> time\n %ld/%ld/%ld %ld:%ld:%ld.%ld\n",
                static_cast<long>(local.tm_mon + 1), static_cast<long>(local.tm_mday),
                static_cast<long>(local.tm_year + 1900), static_cast<long>(local.tm_hour),
                static_cast<long>(local.tm_min), static_cast<long>(local.tm_sec),
                static_cast<long>(now.tv_usec / 1000));
  return text;
}

void VtWriteErrorLogLine(const std::string &message) {
  if (gLog == nullptr) {
    return;
  }
  VtTool &t = Vt();
  std::string line;
  if (t.outTop < 0) {
    line = "on stdout, " + message;
  } else {
    const VtOutFile &top = t.out[t.outTop];
    const std::string &name = !top.name.empty() && top.name[0] == '$' ? top.path : top.name;
    line = "near line " + std::to_string(top.newlineCount) + " of file " + name + ", " + message;
  }
  if (line.empty() || line.back() != '\n') {
    line += '\n';
  }
  std::fwrite(line.data(), 1, line.size(), gLog);
  std::fflush(gLog);
}
