// Who and where the process runs: host name, user name, kernel release (which
// stands where the system shows its platform version) and a description of
// the machine for the version banner.
//
// Every value is computed once, without a lock, and cached for the process;
// two threads filling a cache at the same time compute the same value.
#ifndef TW_HOST_IDENT_H
#define TW_HOST_IDENT_H

#include <cstddef>
#include <cstdint>

constexpr size_t HOST_INFO_TEXT_SIZE = 1024;
constexpr size_t HOST_OS_EXTRA_SIZE = 128;

// The kernel release split as the system splits its platform version:
// "6.1.0-18-amd64" gives major 6, minor 1, build 0 and the extra text
// "-18-amd64" (where the system shows its service-pack text).  Numbers that
// are missing are 0; the extra text is what follows the last number read.
struct HostOsVersionInfo {
  int major;
  int minor;
  int build;
  char extra[HOST_OS_EXTRA_SIZE];
};

struct HostInfo {
  char osName[HOST_INFO_TEXT_SIZE];     // "Linux"
  char hostName[HOST_INFO_TEXT_SIZE];   // HostGetHostName; empty when unknown
  char osVersion[HOST_INFO_TEXT_SIZE];  // "%d.%d"
  char osBuild[HOST_INFO_TEXT_SIZE];    // "build %d", then " %s" with a non-empty extra text
  char cpuKind[HOST_INFO_TEXT_SIZE];    // "Unknown CPU" in the x86-64 build
  int32_t cpuCount;                     // logical processors
  char cpuText[HOST_INFO_TEXT_SIZE];    // brand and "(codename)", or "<n>MB"
  int64_t memoryKb;                     // installed memory, 0 when it cannot be had
};

// Splits a kernel release text (never fails).
void HostParseKernelRelease(const char *release, HostOsVersionInfo *out);

// The kernel release, read once.  When the kernel cannot be asked, a line
// goes to standard error and the process ends with status 1.
const HostOsVersionInfo *HostGetOsVersion();
int HostOsMajorVersion();

// Host name in lower case, copied into buf (bounded).  Answers 1, or 0 (buf
// empty) when no name can be had.  Cached after the first success.
int HostGetHostName(char *buf, size_t size);

// "<host>: x86_64, Linux <major>.<minor> build <build> <extra>" (host
// "localhost" when unknown; "i386" in the x86 build), at most 127 characters.
void HostIdString(char *buf, size_t size);

// The account name of the process's effective user, else the login name,
// else "Unknown-User" (which is not cached).  The text lives for the process.
const char *HostGetUserName();

int HostNumCpus();

// Fills *info with the machine's description (gathered once).  Answers 1.
int HostGetHostInfo(HostInfo *info);

// The processor text of HostInfo for an identification: the brand with runs
// of blanks and tabs made one blank, then " (<codename>)" when there is one.
// Exposed so that the banner's text can be checked against recorded data.
void HostCpuText(const struct CpuIdInfo *cpu, char *buf, size_t size);

#endif
