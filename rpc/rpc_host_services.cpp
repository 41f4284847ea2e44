// Host services of the classic library: the fatal path, processes, the
// terminal, exit, the environment, time, the banner, help and a socket
// wait.  Each answers what the host function answers, in the same width;
// where memory ran out, the failure raises 2208 as well (rpc_no_memory.h).
#include <cerrno>
#include <csignal>

#include "exe_dir.h"
#include "fault_handler.h"
#include "host_env.h"
#include "host_exit.h"
#include "host_fatal.h"
#include "host_filename.h"
#include "host_help.h"
#include "host_kbint.h"
#include "host_process.h"
#include "host_terminal.h"
#include "host_time.h"
#include "host_version.h"
#include "rpc_no_memory.h"
#include "socket.h"
#include "twk_host_services.h"

extern "C" {

// ---- The fatal path and faults ----

void TwkHostCallDebugger() {
  HostCallDebuggerMsg("");
}

void TwkHostCallDebuggerMsg_fl(const char *text, const char *file, int line) {
  HostCallDebuggerMsg_fl(text, file, line);
}

void TwkHostGuarantee(int condition, const char *file, int line) {
  HostGuarantee(condition != 0, file, line);
}

void *TwkHostInstallFaultHandler() {
  return HostInstallFaultHandler();
}

// ---- Processes, the terminal and exit ----

TwkKbIntHandler TwkHostEnableKbInt(TwkKbIntHandler handler) {
  return HostEnableKbInt(handler);
}

void TwkHostInit() {
  HostInit();
}

int TwkHostSpawn(const char *command) {
  return HostSpawn(command);
}

// Without a buffer no line can be read: -1, as the other line readers
// answer; a missing prompt is an empty one.
int64_t TwkHostSilentGetLine(const char *prompt, char *buffer, size_t size, int /*flag*/) {
  if (buffer == nullptr || size == 0) return -1;
  return HostSilentGetLine(prompt != nullptr ? prompt : "", buffer, size);
}

int TwkUnixIoFgetc_(FILE *stream) {
  if (stream == nullptr) return EOF;
  return HostFgetc(stream);
}

int TwkUnixIoFgets_(char *buffer, int size, FILE *stream) {
  if (stream == nullptr) return -1;
  return HostFgets(buffer, size, stream);
}

int TwkUtlExit(int status, int flag) {
  return UtlExit(status, flag, 0);
}

int TwkCheckSigTerm() {
  return 0;
}

void TwkUnixIoInterrupt(int /*flag*/) {}

void TwkUseEffectiveUid() {}

int TwkUseRealUid() {
  return 0;
}

// ---- File names and the environment ----

BoolType TwkHostExpandFileName(const char *name, char *out, size_t size) {
  errno = 0;
  const int ok = HostExpandFileName(name, out, size);
  RpcRaiseIfNoMemory(ok);
  return ok;
}

BoolType TwkHostGetEnv(const char *name, char *out, size_t size) {
  return HostGetEnv(name, out, size);
}

BoolType TwkHostSetEnv(const char *name, const char *value) {
  errno = 0;
  const int ok = HostSetEnv(name, value);
  RpcRaiseIfNoMemory(ok);
  return ok;
}

// ---- Time ----

uint64_t TwkHostFtimeMicrosecs() {
  return HostFtimeMicrosecs();
}

double TwkHostGetCpuTime() {
  return HostGetCpuTime();
}

int64_t TwkHostTime() {
  return HostTime();
}

void TwkHostSleep(int64_t seconds) {
  HostSleep(seconds);
}

void TwkHostNanoSleep(int64_t nanoseconds) {
  HostNanoSleep(nanoseconds);
}

char *TwkUtlCtime(int64_t seconds, char *buffer) {
  return UtlCtime(seconds, buffer);
}

// ---- The executable, the banner and help ----

void TwkUtlSetExeDir(const char *unused) {
  UtlSetExeDir(unused);
}

// The older name of the same entry.
void TwkInitExeName(const char *unused) __attribute__((alias("TwkUtlSetExeDir")));

void TwkVerBanner(FILE *stream, const char *program, const char *description) {
  if (stream == nullptr) return;
  RpcRunRaisingNoMemory([&] { VerBanner(stream, program, description, 0); });
}

void TwkVerBannerP(FILE *stream, const char *program, const char *description, int /*unused*/,
                   int legalNotice) {
  if (stream == nullptr) return;
  RpcRunRaisingNoMemory([&] { VerBanner(stream, program, description, legalNotice); });
}

void TwkVerDashVPrint(FILE *stream, const char *program) {
  if (stream == nullptr) return;
  VerDashVPrint(stream, program);
}

void TwkVerEndEdge(FILE *stream) {
  if (stream == nullptr) return;
  RpcRunRaisingNoMemory([&] { VerEndEdge(stream); });
}

int TwkHelp(const char *dirOrPath, const char *topicWords, TwkHelpPromptFn prompt,
            TwkHelpPrintFn print, const char *fileName) {
  int answer = 0;
  errno = 0;
  if (RpcRunRaisingNoMemory(
          [&] { answer = HostHelp(dirOrPath, topicWords, prompt, print, fileName); })) {
    RpcRaiseIfNoMemory(answer);  // the file not opened for memory
  }
  return answer;
}

// ---- Sockets ----

int TwkPollSocketForRead(int sock, int milliseconds) {
  HostError err{};
  return SocketWaitForRead(sock, milliseconds, &err);
}

}  // extern "C"
