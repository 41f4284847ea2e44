// Per-facility debug trace files and their printers.
#include "tw_debug.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <cstdlib>

#include "host_bits.h"
#include "host_env.h"
#include "host_errno_map.h"
#include "host_error.h"
#include "host_file.h"
#include "host_path_arg.h"
#include "host_process.h"
#include "host_time.h"
#include "utl_memory.h"
#include "utl_string.h"

namespace {

struct KindRow {
  const char *word;
  const char *variable;
};

constexpr KindRow kKinds[TW_DEBUG_KIND_COUNT] = {
    {"SSL", "TW_DEBUG_SSL_LOG_DIR"},  {"LDAP", "TW_DEBUG_LDAP_DIR"},
    {"SSO", "TW_DEBUG_SSO_LOG_DIR"},  {"ICU", "TW_DEBUG_ICU_LOG_DIR"},
    {"SSH", "TW_DEBUG_LIBSSH_DIR"},   {"SSLshutdown", "TW_DEBUG_SSL_SHUTDOWN_DIR"},
    {"CURL", "TW_DEBUG_LIBCURL_DIR"},
};

// Longest directory a trace file is put in.
constexpr size_t kMaxDirectory = 2047;
// Size of the line buffer on the stack; longer lines go to the heap.
constexpr size_t kLineBufferSize = 2048;
// Size of the environment value read by TwDebugInit.
constexpr size_t kEnvValueSize = 1024;

// Bits of the state word.
constexpr uint32_t kSetupStarted = 1;
constexpr uint32_t kReady = 2;

volatile uint32_t tableState = 0;
std::atomic<FILE *> streams[TW_DEBUG_KIND_COUNT];
char *paths[TW_DEBUG_KIND_COUNT];  // heap copies, kept for the life of the process
// Serialises opening, so that two threads turning the same kind on open one
// file, not two.
std::mutex openLock;

bool validKind(int kind) {
  return kind >= 0 && kind < TW_DEBUG_KIND_COUNT;
}

// One atomic read, never a plain one: the set-up of another thread may be
// changing the word at this moment (an acquire load costs a plain move here).
bool isReady() {
  return (__atomic_load_n(&tableState, __ATOMIC_ACQUIRE) & kReady) != 0;
}

// Once per process: the first caller clears the table and marks it ready;
// a caller that arrives while that is under way waits for it.
void setupTable() {
  uint32_t old = HostAtomicOr(&tableState, kSetupStarted);
  while (!(old & kReady)) {
    if (old == 0) {
      for (int k = 0; k < TW_DEBUG_KIND_COUNT; ++k) {
        streams[k].store(nullptr);
        paths[k] = nullptr;
      }
      HostAtomicOr(&tableState, kReady);
      return;
    }
    HostMilliSleep(1);
    old = __atomic_load_n(&tableState, __ATOMIC_ACQUIRE);
  }
}

FILE *streamOf(int kind) {
  if (!isReady() || !validKind(kind)) return nullptr;
  return streams[kind].load(std::memory_order_acquire);
}

char *heapCopy(const char *text) {
  const size_t n = strlen(text) + 1;
  char *copy = static_cast<char *>(UtlMalloc(n, "TwDebugOpenFile"));
  memcpy(copy, text, n);
  return copy;
}

// Requires openLock held.
int openLocked(int kind, const char *directory);

int printKind(unsigned flags, int kind, const char *format, va_list args) {
  FILE *f = streamOf(kind);
  if (f == nullptr) return 0;
  return TwDebugVPrint(flags, f, format, args);
}

}  // namespace

const char *TwDebugKindWord(int kind) {
  return validKind(kind) ? kKinds[kind].word : "Invalid";
}

const char *TwDebugKindVariable(int kind) {
  return validKind(kind) ? kKinds[kind].variable : nullptr;
}

int TwDebugInit(int kind) {
  setupTable();
  if (!validKind(kind)) return 0;
  std::lock_guard<std::mutex> hold(openLock);
  if (streams[kind].load() != nullptr) return 1;
  char directory[kEnvValueSize];
  if (!HostGetEnv(kKinds[kind].variable, directory, sizeof directory)) return 0;
  return openLocked(kind, directory);
}

int TwDebugOpenFile(int kind, const char *directory) {
  setupTable();
  if (!validKind(kind) || directory == nullptr) return 0;
  std::lock_guard<std::mutex> hold(openLock);
  if (streams[kind].load() != nullptr) return 1;
  return openLocked(kind, directory);
}

namespace {

int openLocked(int kind, const char *directory) {
  int pid = 0;
  HostGetPid(&pid);
  FILE *f = nullptr;
  // On the stack, as every trace's text: the first trace of a kind may come
  // while memory has run out, on a failure's way back to the application.
  char path[kMaxDirectory + 64];
  UtlStrlcpy(path, directory, sizeof path);
  if (strcmp(directory, "stdout") == 0) {
    f = stdout;
  } else if (strcmp(directory, "stderr") == 0) {
    f = stderr;
  } else {
    // The reason of a failure, in the system's numbering, as the transport's
    // trace file gives it.
    int code = 0;
    const size_t length = strlen(directory);
    if (length == 0 || length > kMaxDirectory) {
      // A cut directory would name another place.
      code = HostRuntimeErrFromErrno(length == 0 ? ENOENT : ENAMETOOLONG);
    } else {
      // A trailing '\' counts as a separator: the expansion turns it into '/'.
      const char last = directory[length - 1];
      snprintf(path + length, sizeof path - length, "%sTw%sDebug_%d.log",
               last != '/' && last != '\\' ? "/" : "", kKinds[kind].word, pid);
      // Expanded as any file name, then opened without following a link.
      char expanded[HOST_PATH_BUF_SIZE];
      if (HostExpandArg(path, expanded, sizeof expanded)) {
        f = HostOpenTraceFile(expanded, 1, &code);
      } else {
        code = HostRuntimeErrFromErrno(errno);
      }
    }
    if (f == nullptr) {
      char reason[HOST_ERRTEXT_SIZE];
      HostErrCodeText(&code, reason, sizeof reason);
      fprintf(stderr, "[Warning]: failed to open trace file: %s %s\n", path, reason);
      fflush(stderr);
      return 0;
    }
  }
  paths[kind] = heapCopy(path);
  streams[kind].store(f, std::memory_order_release);
  TwDebugPrintTsFlush(kind, "*** Begin Tracing for process %u %s %s***\n",
                      static_cast<unsigned>(pid), "", "");
  return 1;
}

}  // namespace

FILE *TwDebugFile(int kind) {
  return streamOf(kind);
}

void TwDebugFlush(int kind) {
  FILE *f = streamOf(kind);
  if (f != nullptr) fflush(f);
}

int TwDebugIsOn(int kind) {
  return streamOf(kind) != nullptr ? 1 : 0;
}

int TwDebugVPrint(unsigned flags, FILE *stream, const char *format, va_list args) {
  if (flags & TW_DEBUG_FLAG_TID_ALSO) flags |= TW_DEBUG_FLAG_TID;
  int written;
  if (!(flags & (TW_DEBUG_FLAG_TIME | TW_DEBUG_FLAG_TID | TW_DEBUG_FLAG_NEWLINE))) {
    written = vfprintf(stream, format, args);
  } else {
    char prefix[HOST_TIME_STAMP_SIZE + 40];
    size_t n = 0;
    if (flags & TW_DEBUG_FLAG_NEWLINE) prefix[n++] = '\n';
    if (flags & TW_DEBUG_FLAG_TIME) {
      char stamp[HOST_TIME_STAMP_SIZE];
      HostTimeStamp(stamp);
      n += static_cast<size_t>(snprintf(prefix + n, sizeof prefix - n, "[%s]", stamp));
    }
    if (flags & TW_DEBUG_FLAG_TID) {
      n += static_cast<size_t>(
          snprintf(prefix + n, sizeof prefix - n, "[%u]", static_cast<unsigned>(gettid())));
    }
    if (flags & (TW_DEBUG_FLAG_TIME | TW_DEBUG_FLAG_TID)) {
      n += static_cast<size_t>(snprintf(prefix + n, sizeof prefix - n, ": "));
    }

    char line[kLineBufferSize];
    memcpy(line, prefix, n);
    va_list again;
    va_copy(again, args);
    const int messageLength = vsnprintf(line + n, sizeof line - n, format, args);
    if (messageLength < 0) {
      va_end(again);
      return 0;
    }
    const size_t total = n + static_cast<size_t>(messageLength);
    if (total < sizeof line) {
      fputs(line, stream);
    } else {
      // The whole message, however long: formatted again into a buffer of
      // exactly the size needed.  Without memory for it (a trace written
      // on a failure's way back to the application), the part that fits
      // the line buffer: a trace never throws.
      char *big = static_cast<char *>(malloc(total + 1));
      if (big != nullptr) {
        memcpy(big, prefix, n);
        vsnprintf(big + n, total - n + 1, format, again);
        fputs(big, stream);
        free(big);
      } else {
        fputs(line, stream);
      }
    }
    va_end(again);
    written = static_cast<int>(total);
  }
  if (flags & TW_DEBUG_FLAG_FLUSH) fflush(stream);
  return written < 0 ? 0 : written;
}

#define TW_DEBUG_PRINTER(name, flags)                   \
  int name(int kind, const char *format, ...) {         \
    va_list args;                                       \
    va_start(args, format);                             \
    const int n = printKind(flags, kind, format, args); \
    va_end(args);                                       \
    return n;                                           \
  }

TW_DEBUG_PRINTER(TwDebugPrint, 0)
TW_DEBUG_PRINTER(TwDebugPrintFlush, 0x100)
TW_DEBUG_PRINTER(TwDebugPrintTsFlush, 0x101)
TW_DEBUG_PRINTER(TwDebugPrintNlFlush, 0x104)
TW_DEBUG_PRINTER(TwDebugPrintTid, 0x200)
TW_DEBUG_PRINTER(TwDebugPrintTidFlush, 0x300)
TW_DEBUG_PRINTER(TwDebugPrintNlTid, 0x204)
TW_DEBUG_PRINTER(TwDebugPrintNlTsTid, 0x205)

#undef TW_DEBUG_PRINTER
