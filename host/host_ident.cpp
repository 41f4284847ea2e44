// Host name, user name, kernel release and the machine description.
#include "host_ident.h"

#include <pwd.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host_cpuid.h"
#include "host_errno_map.h"
#include "host_exit.h"
#include "utl_string.h"

namespace {

constexpr size_t kHostNameCacheSize = 257;
constexpr size_t kUserNameMax = 126;

#if defined(__i386__)
constexpr const char *kArchText = "i386";
#else
constexpr const char *kArchText = "x86_64";
#endif

// Installs text as the cached value unless another thread got there first;
// either way the value that stays is answered.
const char *publishOnce(std::atomic<char *> &slot, char *text) {
  char *expected = nullptr;
  if (slot.compare_exchange_strong(expected, text)) return text;
  free(text);
  return expected;
}

// Reads digits from p and moves p past all of them. Once n reaches 100000000, further digits are
// skipped but not added, so n stays below 999999999 and cannot overflow. For example, "15.0" gives
// 15 and leaves p at '.'.
int readNumber(const char *&p) {
  int n = 0;
  while (isdigit(static_cast<unsigned char>(*p))) {
    if (n < 100000000) n = n * 10 + (*p - '0');
    p++;
  }
  return n;
}

// A failing uname ends the process with status 1, so a caller always gets parsed values.
HostOsVersionInfo readOsVersion() {
  HostOsVersionInfo v{};
  struct utsname u;
  if (uname(&u) != 0) {
    int err = errno;
    fprintf(stderr, "HostInit error: uname() failed with %d %d.\n", -1, HostWinErrFromErrno(err));
    fflush(stderr);
    HostExit(1);
  }
  HostParseKernelRelease(u.release, &v);
  return v;
}

// Answers 0 when either sysconf answer is unknown. The product is formed in int64_t: 4194304 pages
// of 4096 bytes give 16777216 KB.
int64_t installedMemoryKb() {
  long pages = sysconf(_SC_PHYS_PAGES);
  long pageSize = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || pageSize <= 0) return 0;
  return static_cast<int64_t>(pages) * pageSize / 1024;
}

// The processor kind as the system names it from the platform's processor
// record: only an x86 process has one of the x86 names, by processor level
// (the CPUID family).
void cpuKind(const CpuIdInfo *cpu, char *buf, size_t size) {
#if defined(__i386__)
  switch (cpu->family) {
    case 3:
      UtlStrlcpy(buf, "i386", size);
      return;
    case 4:
      UtlStrlcpy(buf, "i486", size);
      return;
    case 5:
      UtlStrlcpy(buf, "Pentium", size);
      return;
    default:
      UtlStrlcpy(buf, "Intel CPU", size);
      return;
  }
#else
  (void)cpu;
  UtlStrlcpy(buf, "Unknown CPU", size);
#endif
}

HostInfo gatherHostInfo() {
  HostInfo info{};
  info.cpuCount = HostNumCpus();
  UtlStrlcpy(info.osName, "Linux", sizeof info.osName);
  const HostOsVersionInfo *v = HostGetOsVersion();
  snprintf(info.osVersion, sizeof info.osVersion, "%d.%d", v->major, v->minor);
  if (v->extra[0] != '\0') {
    snprintf(info.osBuild, sizeof info.osBuild, "build %d %s", v->build, v->extra);
  } else {
    snprintf(info.osBuild, sizeof info.osBuild, "build %d", v->build);
  }
  HostGetHostName(info.hostName, sizeof info.hostName);
  info.memoryKb = installedMemoryKb();

  CpuIdInfo cpu;
  if (CpuIdIdentify(nullptr, &cpu) == 0) {
    HostCpuText(&cpu, info.cpuText, sizeof info.cpuText);
  } else {
    // Without CPUID data, the text shows the installed memory instead: 16777216 KB gives
    // "16384MB".
    snprintf(info.cpuText, sizeof info.cpuText, "%" PRId64 "MB", info.memoryKb / 1024);
  }
  cpuKind(&cpu, info.cpuKind, sizeof info.cpuKind);
  return info;
}

}  // namespace

// Reads up to three dot-separated numbers, and the rest goes to extra. For example,
// "5.15.0-91-generic" gives 5, 15 and 0, with extra "-91-generic". "6.1" gives 6, 1 and 0, with an
// empty extra. A release that does not start with a digit leaves every number 0 and all of the
// text in extra.
void HostParseKernelRelease(const char *release, HostOsVersionInfo *out) {
  memset(out, 0, sizeof *out);
  const char *p = release;
  int *fields[] = {&out->major, &out->minor, &out->build};
  for (int i = 0; i < 3; i++) {
    // A field is a number, introduced by '.' after the first one.
    if (i > 0) {
      // A dot not followed by a digit ends the numbers, and that dot stays at the front of extra.
      if (p[0] != '.' || !isdigit(static_cast<unsigned char>(p[1]))) break;
      p++;
    } else if (!isdigit(static_cast<unsigned char>(*p))) {
      break;
    }
    *fields[i] = readNumber(p);
  }
  UtlStrlcpy(out->extra, p, sizeof out->extra);
}

const HostOsVersionInfo *HostGetOsVersion() {
  // The initialisation of a function-local static runs once, even with several threads, so uname
  // is asked only on the first call.
  static const HostOsVersionInfo version = readOsVersion();
  return &version;
}

int HostOsMajorVersion() {
  return HostGetOsVersion()->major;
}

// Answers 1 with the lowercased name, or 0 with buf emptied. A failure is not cached, so a later
// call asks the system again.
int HostGetHostName(char *buf, size_t size) {
  static std::atomic<char *> cache{nullptr};
  const char *name = cache.load();
  if (name == nullptr) {
    char *text = static_cast<char *>(calloc(1, kHostNameCacheSize));
    if (text == nullptr) {
      if (size > 0) buf[0] = '\0';
      return 0;
    }
    if (gethostname(text, kHostNameCacheSize - 1) != 0 || text[0] == '\0') {
      struct utsname u;
      if (uname(&u) == 0) UtlStrlcpy(text, u.nodename, kHostNameCacheSize);
    }
    text[kHostNameCacheSize - 1] = '\0';
    if (text[0] == '\0') {
      free(text);
      if (size > 0) buf[0] = '\0';
      return 0;
    }
    for (char *c = text; *c; c++) *c = static_cast<char>(tolower(static_cast<unsigned char>(*c)));
    name = publishOnce(cache, text);
  }
  UtlStrlcpy(buf, name, size);
  return 1;
}

void HostIdString(char *buf, size_t size) {
  char host[kHostNameCacheSize];
  // With no host name, the line reads like "localhost: x86_64, Linux 5.15 build 0 -91-generic".
  if (!HostGetHostName(host, sizeof host)) UtlStrlcpy(host, "localhost", sizeof host);
  const HostOsVersionInfo *v = HostGetOsVersion();
  // Formed in 128 bytes: a longer line is cut there.
  char text[128];
  int n = snprintf(text, sizeof text, "%s: %s, %s %d.%d build %d %s", host, kArchText, "Linux",
                   v->major, v->minor, v->build, v->extra);
  if (n < 0) text[0] = '\0';
  UtlStrlcpy(buf, text, size);
}

// Tries the entry for the effective user id first, then the login name. "Unknown-User" is answered
// without being cached, so later calls look again.
const char *HostGetUserName() {
  static std::atomic<char *> cache{nullptr};
  if (const char *name = cache.load()) return name;

  char found[kUserNameMax + 1] = "";
  long bufSize = sysconf(_SC_GETPW_R_SIZE_MAX);
  // A non-positive answer means sysconf gave no size limit, so 16384 bytes are used instead.
  if (bufSize <= 0) bufSize = 16384;
  char *pwBuf = static_cast<char *>(malloc(static_cast<size_t>(bufSize)));
  if (pwBuf != nullptr) {
    struct passwd pw;
    struct passwd *result = nullptr;
    if (getpwuid_r(geteuid(), &pw, pwBuf, static_cast<size_t>(bufSize), &result) == 0 &&
        result != nullptr && result->pw_name != nullptr) {
      UtlStrlcpy(found, result->pw_name, sizeof found);
    }
    free(pwBuf);
  }
  if (found[0] == '\0') {
    char login[256];
    if (getlogin_r(login, sizeof login) == 0) UtlStrlcpy(found, login, sizeof found);
  }
  if (found[0] == '\0') return "Unknown-User";
  char *text = strdup(found);
  if (text == nullptr) return "Unknown-User";
  return publishOnce(cache, text);
}

int HostNumCpus() {
  long n = sysconf(_SC_NPROCESSORS_ONLN);
  // An unknown or failed count is answered as 1, never 0.
  return n > 0 ? static_cast<int>(n) : 1;
}

// Each run of spaces and tabs becomes one space, so "Intel(R) \t Core" becomes "Intel(R) Core".
// The brand stops one byte short of size, and then the codename, if there is one, is appended in
// parentheses.
void HostCpuText(const CpuIdInfo *cpu, char *buf, size_t size) {
  if (size == 0) return;
  size_t n = 0;
  bool inBlank = false;
  for (const char *p = cpu->brand; *p && n + 1 < size; p++) {
    bool blank = *p == ' ' || *p == '\t';
    if (blank && inBlank) continue;
    buf[n++] = blank ? ' ' : *p;
    inBlank = blank;
  }
  buf[n] = '\0';
  if (cpu->codename != nullptr) {
    UtlStrlcat(buf, " (", size);
    UtlStrlcat(buf, cpu->codename, size);
    UtlStrlcat(buf, ")", size);
  }
}

int HostGetHostInfo(HostInfo *info) {
  // Gathered on the first call only, so later calls copy the same snapshot and never refresh the
  // memory, CPU count or host name.
  static const HostInfo gathered = gatherHostInfo();
  memcpy(info, &gathered, sizeof *info);
  return 1;
}
