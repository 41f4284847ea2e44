// Host name, user name, kernel release and the machine description.
#include "host_ident.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <string>

#include "host_cpuid.h"

namespace {

TEST(HostIdentTest, KernelReleaseStandsForThePlatformVersion) {
  struct Case {
    const char *release;
    int major, minor, build;
    const char *extra;
  } cases[] = {
      {"6.1.0-18-amd64", 6, 1, 0, "-18-amd64"},
      {"5.15.0-91-generic", 5, 15, 0, "-91-generic"},
      {"6.18.44-fc-v1607", 6, 18, 44, "-fc-v1607"},
      {"4.19.0", 4, 19, 0, ""},
      {"5.10", 5, 10, 0, ""},
      {"6.1-rc2", 6, 1, 0, "-rc2"},
      {"6.8.0-rc1+", 6, 8, 0, "-rc1+"},
      {"6.5.7.8", 6, 5, 7, ".8"},
      {"6.", 6, 0, 0, "."},
      {"abc", 0, 0, 0, "abc"},
      {"", 0, 0, 0, ""},
  };
  for (const Case &c : cases) {
    // The release string labels any failure, so a failing row can be told from the others.
    SCOPED_TRACE(c.release);
    HostOsVersionInfo v;
    HostParseKernelRelease(c.release, &v);
    EXPECT_EQ(v.major, c.major);
    EXPECT_EQ(v.minor, c.minor);
    EXPECT_EQ(v.build, c.build);
    EXPECT_STREQ(v.extra, c.extra);
  }
  // An extra text longer than its field is cut, not overrun.
  std::string longRelease = "1.2.3-" + std::string(300, 'x');
  HostOsVersionInfo v;
  HostParseKernelRelease(longRelease.c_str(), &v);
  // A 300-character tail must be cut to exactly HOST_OS_EXTRA_SIZE - 1 characters, which leaves
  // the last byte for the terminator.
  EXPECT_EQ(strlen(v.extra), HOST_OS_EXTRA_SIZE - 1);
}

// Lower-cases a copy one byte at a time. The cast to unsigned char keeps tolower's argument in its
// defined range for bytes above 127.
std::string lower(std::string s) {
  for (char &c : s) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return s;
}

// A failing uname counts as a non-fatal test failure, and the struct is still returned.
struct utsname thisKernel() {
  struct utsname u;
  EXPECT_EQ(uname(&u), 0);
  return u;
}

TEST(HostIdentTest, HostNameIsTheSystemsInLowerCase) {
  // Passing one byte less than the buffer size keeps the zeroed last byte as a terminator, even if
  // gethostname truncates the name.
  char expected[256] = "";
  ASSERT_EQ(gethostname(expected, sizeof expected - 1), 0);
  char name[1024];
  ASSERT_EQ(HostGetHostName(name, sizeof name), 1);
  EXPECT_EQ(name, lower(expected));
  // A three-byte buffer holds two characters and the terminator, so the call must still succeed
  // and give the lower-cased name cut to its first two characters.
  char small[3];
  ASSERT_EQ(HostGetHostName(small, sizeof small), 1);
  EXPECT_EQ(std::string(small), lower(expected).substr(0, 2));
}

TEST(HostIdentTest, IdStringNamesHostArchitectureAndKernel) {
  struct utsname u = thisKernel();
  HostOsVersionInfo v;
  HostParseKernelRelease(u.release, &v);
  char host[1024];
  ASSERT_EQ(HostGetHostName(host, sizeof host), 1);
  // The architecture is chosen by pointer size. For example, host "box" with release
  // "6.1.0-18-amd64" on a 64-bit build expects "box: x86_64, Linux 6.1 build 0 -18-amd64".
  std::string expected = std::string(host) + ": " + (sizeof(void *) == 8 ? "x86_64" : "i386") +
                         ", Linux " + std::to_string(v.major) + "." + std::to_string(v.minor) +
                         " build " + std::to_string(v.build) + " " + v.extra;
  char text[256];
  HostIdString(text, sizeof text);
  // Only the first 127 characters are expected, although the buffer has 256 bytes, so HostIdString
  // must stop at that length.
  EXPECT_EQ(std::string(text), expected.substr(0, 127));
  // The version accessors must agree with parsing the uname release directly.
  EXPECT_EQ(HostOsMajorVersion(), v.major);
  EXPECT_EQ(HostGetOsVersion()->build, v.build);
}

TEST(HostIdentTest, UserNameIsTheEffectiveUsersAccount) {
  struct passwd *pw = getpwuid(geteuid());
  ASSERT_NE(pw, nullptr);
  EXPECT_STREQ(HostGetUserName(), pw->pw_name);
  EXPECT_EQ(HostGetUserName(), HostGetUserName()) << "computed once";
}

TEST(HostIdentTest, HostInfoDescribesThisMachine) {
  HostInfo info;
  ASSERT_EQ(HostGetHostInfo(&info), 1);
  struct utsname u = thisKernel();
  HostOsVersionInfo v;
  HostParseKernelRelease(u.release, &v);
  EXPECT_STREQ(info.osName, "Linux");
  EXPECT_EQ(std::string(info.osVersion), std::to_string(v.major) + "." + std::to_string(v.minor));
  std::string build = "build " + std::to_string(v.build);
  if (v.extra[0] != '\0') build += std::string(" ") + v.extra;
  EXPECT_EQ(std::string(info.osBuild), build);
  char host[1024];
  HostGetHostName(host, sizeof host);
  EXPECT_STREQ(info.hostName, host);
  EXPECT_EQ(info.cpuCount, static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN)));
  EXPECT_EQ(info.cpuCount, HostNumCpus());
  EXPECT_GT(info.memoryKb, 0);
  EXPECT_EQ(info.memoryKb,
            static_cast<int64_t>(sysconf(_SC_PHYS_PAGES)) * sysconf(_SC_PAGESIZE) / 1024);
#if defined(__x86_64__)
  EXPECT_STREQ(info.cpuKind, "Unknown CPU");
#endif
  CpuIdInfo cpu;
  ASSERT_EQ(CpuIdIdentify(nullptr, &cpu), 0);
  char cpuText[HOST_INFO_TEXT_SIZE];
  HostCpuText(&cpu, cpuText, sizeof cpuText);
  EXPECT_STREQ(info.cpuText, cpuText);
  if (cpu.codename != nullptr) {
    EXPECT_NE(std::string(info.cpuText).find(std::string(" (") + cpu.codename + ")"),
              std::string::npos);
  }
}

}  // namespace
