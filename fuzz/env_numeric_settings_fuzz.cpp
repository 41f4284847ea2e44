// The numeric environment settings over any value: TW_DEBUG_SOCKETS,
// TARNWELL_PLX_BUFFER and TW_PLX_DEBUG as a transport object reads them, and
// TW_SOCK_SEND_BUF_SIZE / TW_SOCK_RECV_BUF_SIZE as a new connection's socket
// takes them.  The first byte picks the setting; the rest, up to a NUL, is
// its value.
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "host_debug_env.h"
#include "host_error.h"
#include "plx_fuzz_session.h"
#include "plx_session.h"
#include "socket.h"

namespace {

// A value that the buffer-size rule (decimal, 0 octal, 0x hexadecimal)
// reads as a number in range, or -1.
long long literal(const std::string &value) {
  errno = 0;
  const long long n = strtoll(value.c_str(), nullptr, 0);
  return errno != 0 ? -1 : n;
}

void plxSettings(const char *variable, const std::string &value) {
  static plx_fuzz::Policy policy;
  setenv(variable, value.c_str(), 1);
  const size_t size = PlxBufferSizeFromText(getenv("TARNWELL_PLX_BUFFER"));
  if (size < PLX_MIN_BUFFER_SIZE) std::abort();
  const char *buffer = getenv("TARNWELL_PLX_BUFFER");
  if (buffer != nullptr) {
    // The number as it reads, or (x86) the largest size when size_t cannot
    // hold it: never a size wrapped round.
    const long long n = literal(buffer);
    const unsigned long long wanted = static_cast<unsigned long long>(n);
    const size_t fits = static_cast<size_t>(wanted);
    if (n >= static_cast<long long>(PLX_MIN_BUFFER_SIZE) &&
        size != (fits == wanted ? fits : SIZE_MAX)) {
      std::abort();
    }
  }
  // A size the user asks for is allocated as asked; the test keeps to sizes
  // that do not take the machine's memory.
  if (size <= 4 * PLX_MIN_BUFFER_SIZE) {
    static PlxSession s;
    FILE *trace = fopen("/dev/null", "w");
    if (trace == nullptr) std::abort();
    if (PlxInitSession(&s, 1, &policy, trace, true) != 1) std::abort();
    if (s.inBufSize != static_cast<int64_t>(size) || s.outBufSize != s.inBufSize) std::abort();
    if (s.netConnection.traceLevel < 0) std::abort();
    PlxDestroy(&s);
    HostMutexDestroy(&s.lock);
    HostMutexDestroy(&s.ioLock);
  }
  unsetenv(variable);
}

void socketSettings(int code, const char *variable, const std::string &value) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return;
  HostError err;
  HostErrorClear(&err);
  int before = 0;
  int after = 0;
  if (!SocketGetOption(fd, code, &before, &err)) std::abort();
  setenv(variable, value.c_str(), 1);
  SocketSetBufferSizeFromEnv(fd, code, variable);
  unsetenv(variable);
  if (!SocketGetOption(fd, code, &after, &err)) std::abort();
  // A size is never lowered, and a value that is no size in range changes
  // nothing.
  if (after < before) std::abort();
  errno = 0;
  char *end = nullptr;
  const long n = strtol(value.c_str(), &end, 10);
  const bool size = errno == 0 && end != value.c_str() && n > 0 && n <= 0x7FFFFFFE;
  if (!size && after != before) std::abort();
  close(fd);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  // HostGetEnv answers nothing for a value longer than its buffer; at most
  // a little more than the longest buffer is worth trying.
  std::string value(reinterpret_cast<const char *>(data + 1), std::min<size_t>(size - 1, 2100));
  value = value.substr(0, value.find('\0'));
  switch (data[0] % 5) {
    case 0: {
      const int level = HostParseDebugLevel(value.c_str());
      if (level < 0 || (value.empty() && level != 0) || (!value.empty() && level < 1)) {
        std::abort();
      }
      break;
    }
    case 1:
      plxSettings("TARNWELL_PLX_BUFFER", value);
      break;
    case 2:
      plxSettings("TW_PLX_DEBUG", value);
      break;
    case 3:
      socketSettings(SOCKOPT_SNDBUF, "TW_SOCK_SEND_BUF_SIZE", value);
      break;
    default:
      socketSettings(SOCKOPT_RCVBUF, "TW_SOCK_RECV_BUF_SIZE", value);
      break;
  }
  return 0;
}
