// Socket options and buffer sizes.
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "host_env.h"
#include "host_errno_map.h"
#include "socket.h"
#include "socket_internal.h"
#include "socket_trace.h"
#include "utl_string.h"

namespace {

// Which calls accept a row: kBoth rows can be set and read, kSetOnly rows only by SetSocketOption,
// kGetOnly rows only by SocketGetOption, and kNone rows are refused by both as if the option did
// not exist.
enum Use { kBoth, kSetOnly, kGetOnly, kNone };

// level/option: what is passed to Linux; sysLevel/sysOption: the system's
// numbers, which its texts carry.
struct OptionRow {
  int code;
  const char *name;  // null: not selectable by name
  // What SocketOptionName answers for the code, so errors and traces name the option even when it
  // has no selectable name.
  const char *text;
  Use use;
  int level, option;
  int sysLevel, sysOption;
};

constexpr int kSysSocketLevel = 0xFFFF;

// The NONBLOCKING and CLOSEONEXEC rows never reach setsockopt, since SetSocketOption sends them to
// setDescriptorMode. The V6ONLY row has no name, so it can be reached by code only.
const OptionRow kOptions[] = {
    {SOCKOPT_NONBLOCKING, "NONBLOCKING", "SOCKOPT_nonNONBLOCKING", kSetOnly, 0, 0, kSysSocketLevel,
     0},
    {SOCKOPT_KEEPALIVE, "KEEPALIVE", "SOCKOPT_KEEPALIVE", kBoth, SOL_SOCKET, SO_KEEPALIVE,
     kSysSocketLevel, 8},
    {SOCKOPT_NODELAY, "NODELAY", "SOCKOPT_NODELAY", kBoth, IPPROTO_TCP, TCP_NODELAY, 6, 1},
    {SOCKOPT_REUSEADDR, "REUSEADDR", "SOCKOPT_REUSEADDR", kBoth, SOL_SOCKET, SO_REUSEADDR,
     kSysSocketLevel, 4},
    {SOCKOPT_RCVBUF, "RCVBUF", "SOCKOPT_RCVBUF", kBoth, SOL_SOCKET, SO_RCVBUF, kSysSocketLevel,
     0x1002},
    {SOCKOPT_SNDBUF, "SNDBUF", "SOCKOPT_SNDBUF", kBoth, SOL_SOCKET, SO_SNDBUF, kSysSocketLevel,
     0x1001},
    {SOCKOPT_OOBINLINE, "OOBINLINE", "SOCKOPT_OOBINLINE", kBoth, SOL_SOCKET, SO_OOBINLINE,
     kSysSocketLevel, 0x100},
    {SOCKOPT_DEBUG, "DEBUG", "SOCKOPT_DEBUG", kBoth, SOL_SOCKET, SO_DEBUG, kSysSocketLevel, 1},
    {SOCKOPT_CLOSEONEXEC, "CLOSEONEXEC", "SOCKOPT_CLOSEONEXEC", kSetOnly, 0, 0, kSysSocketLevel, 0},
    {SOCKOPT_DONTROUTE, "DONTROUTE", "SOCKOPT_DONTROUTE", kBoth, SOL_SOCKET, SO_DONTROUTE,
     kSysSocketLevel, 0x10},
    {SOCKOPT_USELOOPBACK, "USELOOPBACK", "SOCKOPT_USELOOPBACK", kNone, 0, 0, 0, 0},
    {SOCKOPT_BROADCAST, "BROADCAST", "SOCKOPT_BROADCAST", kBoth, SOL_SOCKET, SO_BROADCAST,
     kSysSocketLevel, 0x20},
    {SOCKOPT_TYPE, "TYPE", "SOCKOPT_TYPE", kGetOnly, SOL_SOCKET, SO_TYPE, kSysSocketLevel, 0x1008},
    {SOCKOPT_ERROR, "ERROR", "SOCKOPT_ERROR", kGetOnly, SOL_SOCKET, SO_ERROR, kSysSocketLevel,
     0x1007},
    {SOCKOPT_V6ONLY, nullptr, "SOCKOPT_V6ONLY", kBoth, IPPROTO_IPV6, IPV6_V6ONLY, 41, 27},
};

const OptionRow *findOption(int code) {
  for (const OptionRow &r : kOptions) {
    if (r.code == code) return &r;
  }
  return nullptr;
}

// Linux reports twice the buffer size that was set; the system reads back the
// size it set.
bool isBufferSize(int code) {
  return code == SOCKOPT_RCVBUF || code == SOCKOPT_SNDBUF;
}

// Sets the modes that are not socket options: the blocking mode and
// close-on-exec.
int setDescriptorMode(SocketType sock, const OptionRow &row, int value) {
  if (row.code == SOCKOPT_NONBLOCKING) {
    int v = value;
    // FIONBIO takes an int: any nonzero value makes the socket non-blocking, and 0 makes it
    // blocking.
    return ioctl(sock, FIONBIO, &v);
  }
  // Read-modify-write of the descriptor flags keeps every flag other than FD_CLOEXEC. A failing
  // read gives -1, the same as a failing ioctl or setsockopt, so SetSocketOption records the error
  // the same way.
  int flags = fcntl(sock, F_GETFD);
  if (flags < 0) return -1;
  flags = value ? (flags | FD_CLOEXEC) : (flags & ~FD_CLOEXEC);
  return fcntl(sock, F_SETFD, flags);
}

}  // namespace

// Case-insensitive match against the row names. Answers 0 for a null name, an unknown name or a
// row without a name.
int SocketOptionFromName(const char *name) {
  if (name == nullptr) return 0;
  for (const OptionRow &r : kOptions) {
    if (r.name != nullptr && HostStrCmpi(r.name, name) == 0) return r.code;
  }
  return 0;
}

const char *SocketOptionName(int code) {
  const OptionRow *r = findOption(code);
  return r != nullptr ? r->text : "SOCKOPT_UNKNOWN";
}

int SetSocketOption(SocketType sock, int code, int value, int reportUnknown, HostError *err) {
  const OptionRow *r = findOption(code);
  // With reportUnknown 0, an option that cannot be set is ignored and reported as done. Otherwise
  // err gets the option's text and 0 is answered.
  if (r == nullptr || r->use == kNone || r->use == kGetOnly) {
    if (!reportUnknown) return 1;
    if (err != nullptr) {
      char text[128];
      snprintf(text, sizeof text, "SetSocketOption, socket option %s does not exist",
               SocketOptionName(code));
      HostErrorSetErrnoText(err, text, 0);
    }
    return 0;
  }
  int rc;
  if (r->code == SOCKOPT_NONBLOCKING || r->code == SOCKOPT_CLOSEONEXEC) {
    rc = setDescriptorMode(sock, *r, value);
  } else {
    // value goes in as an int of sizeof(int) bytes for every setsockopt option, buffer sizes
    // included.
    rc = setsockopt(sock, r->level, r->option, &value, sizeof value);
  }
  if (rc == 0) return 1;
  // The record shows the row's system level and option numbers, not the Linux ones passed to
  // setsockopt.
  SocketRecord(err, SocketLastError(), "setsockopt(%d,%d,%d,%d)", sock, r->sysLevel, r->sysOption,
               value);
  return 0;
}

int SocketGetOption(SocketType sock, int code, int *value, HostError *err) {
  *value = 0;
  const OptionRow *r = findOption(code);
  // Set-only and unknown options fail without calling getsockopt. *value has already been zeroed,
  // so it reads 0 on every failure.
  if (r == nullptr || r->use == kNone || r->use == kSetOnly) {
    if (err != nullptr) {
      char text[128];
      snprintf(text, sizeof text, "socket option %s does not exist", SocketOptionName(code));
      HostErrorSetErrnoText(err, text, 0);
    }
    return 0;
  }
  int v = 0;
  socklen_t len = sizeof v;
  if (getsockopt(sock, r->level, r->option, &v, &len) != 0) {
    *value = 0;
    SocketRecord(err, SocketLastError(), "getsockopt(%d,%d,%d)", sock, r->sysLevel, r->sysOption);
    return 0;
  }
  // Example: after 65536 is set, Linux reports 131072, which comes back here as 65536.
  if (isBufferSize(code)) v /= 2;
  // A pending error is a Linux errno: callers see the system's number.
  if (code == SOCKOPT_ERROR && v != 0) v = HostSocketErrFromErrno(v);
  *value = v;
  return 1;
}

int setBufferSize(SocketType sock, int code, int size, HostError *err) {
  // Rounded up to an even size; the largest size stays as it is.
  const int wanted = size < INT_MAX ? size + (size & 1) : size;
  int old = 0;
  if (!SocketGetOption(sock, code, &old, err)) return 0;
  // A buffer is never shrunk: when the current size already reaches the wanted one, nothing is
  // set, nothing is traced and 1 is answered.
  if (old >= wanted) return 1;
  int actual = old;
  const char *outcome;
  int answer;
  // Read-backs go to a scratch error so a failing read cannot overwrite what err holds. A set that
  // succeeds but reads back smaller is traced as failed, yet still answers 1.
  if (SetSocketOption(sock, code, wanted, 1, err)) {
    HostError scratch;
    HostErrorClear(&scratch);
    int readBack = 0;
    if (SocketGetOption(sock, code, &readBack, &scratch)) {
      actual = readBack;
      outcome = readBack < wanted ? "change FAILED" : "changed";
    } else {
      outcome = "changed";
    }
    answer = 1;
  } else {
    HostError scratch;
    HostErrorClear(&scratch);
    int readBack = 0;
    if (SocketGetOption(sock, code, &readBack, &scratch)) actual = readBack;
    outcome = "change FAILED";
    answer = 0;
  }
  if (SocketTraceLevel() > 0) {
    NetLogTimeLine();
    if (answer == 0 && err != nullptr && (err->message[0] != '\0' || err->mappedErrno != 0)) {
      NetTracePrintf("Error: %s\n", HostErrorText(err));
    }
    NetTracePrintf("setBufferSize fd %d %s %s old %d new %d actual %d\n", sock,
                   code == SOCKOPT_SNDBUF ? "SNDBUF" : "RCVBUF", outcome, old, wanted, actual);
  }
  return answer;
}

int SocketSetBufferSizes(SocketType sock, int size, HostError *err) {
  // Both sizes are tried even when the first fails. Each may write err, so a later failure's text
  // wins.
  int sent = setBufferSize(sock, SOCKOPT_SNDBUF, size, err);
  int received = setBufferSize(sock, SOCKOPT_RCVBUF, size, err);
  return sent && received;
}

void SocketSetBufferSizeFromEnv(SocketType sock, int code, const char *variable) {
  char value[32];
  if (!HostGetEnv(variable, value, sizeof value)) return;
  errno = 0;
  char *end;
  long size = strtol(value, &end, 10);
  // Only a positive decimal up to 0x7FFFFFFE is used, and text after the digits is ignored, so
  // 65536k sets 65536. Any other value leaves the socket as it is.
  if (errno != 0 || end == value || size <= 0 || size > 0x7FFFFFFE) return;
  HostError local;
  HostErrorClear(&local);
  // Failures are only traced, because the local error is dropped.
  setBufferSize(sock, code, static_cast<int>(size), &local);
}

void SocketSetBufferSizesFromEnv(SocketType sock) {
  SocketSetBufferSizeFromEnv(sock, SOCKOPT_SNDBUF, "TW_SOCK_SEND_BUF_SIZE");
  SocketSetBufferSizeFromEnv(sock, SOCKOPT_RCVBUF, "TW_SOCK_RECV_BUF_SIZE");
}
