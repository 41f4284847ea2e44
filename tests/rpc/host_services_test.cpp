// The host-service exports, each against the host function it stands for:
// the same input through both must give the same answer and the same
// effect, and no 64-bit value may lose its high half on the way.
#include "twk_host_services.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "exe_dir.h"
#include "fault_handler.h"
#include "host_dir.h"
#include "host_env.h"
#include "host_exit.h"
#include "host_fatal.h"
#include "host_file.h"
#include "host_file_info.h"
#include "host_filename.h"
#include "host_help.h"
#include "host_kbint.h"
#include "host_process.h"
#include "host_terminal.h"
#include "host_time.h"
#include "host_version.h"
#include "utl_string.h"

namespace host_services_test {

// 5 GiB plus 7 is 5368709127, which needs more than 32 bits. Cut to its low 32 bits it would read
// 1073741831, so any export that narrows a time or a file offset gives a different answer from its
// host function.
constexpr int64_t kBeyond4GiB = (int64_t{5} << 30) + 7;

// A scratch directory, removed with what it holds.
class Scratch {
 public:
  Scratch() {
    // mkdtemp fills in the six X characters in place. If it fails, dir_ is left empty, which the
    // tests catch with ASSERT_FALSE(scratch.dir().empty()).
    char dir[] = "/tmp/tw_host_servicesXXXXXX";
    dir_ = mkdtemp(dir) != nullptr ? dir : "";
  }
  // The `(void)!` discards the status that std::system returns; the removal's result is not
  // checked.
  ~Scratch() { (void)!std::system(("rm -rf '" + dir_ + "'").c_str()); }
  // Writes the bytes in binary mode, so no newline is translated, and returns the full path for
  // the caller to open.
  std::string file(const std::string &name, const std::string &content) const {
    const std::string path = dir_ + "/" + name;
    FILE *f = std::fopen(path.c_str(), "wb");
    std::fwrite(content.data(), 1, content.size(), f);
    std::fclose(f);
    return path;
  }
  const std::string &dir() const { return dir_; }

 private:
  std::string dir_;
};

// What a writer puts on a stream.
std::string written(const std::function<void(FILE *)> &write) {
  // std::tmpfile gives an anonymous stream that is removed when it is closed. The flush and rewind
  // let the reads below start at the first byte the writer put there.
  FILE *f = std::tmpfile();
  write(f);
  std::fflush(f);
  std::string text;
  std::rewind(f);
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
  std::fclose(f);
  return text;
}

// Drops every line that contains mark and keeps the rest with their newlines; a last line with no
// newline counts as a line too. For example, "a\nDATE: x\nb" with mark "DATE:" gives "a\nb".
std::string withoutLinesHolding(const std::string &text, const std::string &mark) {
  std::string out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    end = end == std::string::npos ? text.size() : end + 1;
    const std::string line = text.substr(start, end - start);
    if (line.find(mark) == std::string::npos) out += line;
    start = end;
  }
  return out;
}

// name is handed to SCOPED_TRACE, so a failed expectation names the export or group that failed.
struct Forwarder {
  const char *name;
  std::function<void()> check;  // asserts that the export behaved as its host function
};

TEST(HostServiceExports, EachAnswersAsItsHostFunction) {
  Scratch scratch;
  ASSERT_FALSE(scratch.dir().empty());
  const std::string text = scratch.file("text.txt", "first line\nsecond\n");
  const std::string missing = scratch.dir() + "/missing.txt";

  // The checks run in table order in one process. The environment they change (TW_HS_DIR,
  // TW_HS_VAR, TMPDIR) and the scratch directory are shared by the later checks.
  const std::vector<Forwarder> table = {
      {"TwkHostExpandFileName",
       [&] {
         setenv("TW_HS_DIR", scratch.dir().c_str(), 1);
         // Covers a $-style variable, a %-style variable and a plain relative name. For each, both
         // the answer and the filled buffer must match the host function's.
         for (const char *name : {"$TW_HS_DIR/a\\b", "%TW_HS_DIR%/x", "rel/name"}) {
           char a[HOST_PATH_BUF_SIZE], b[HOST_PATH_BUF_SIZE];
           EXPECT_EQ(TwkHostExpandFileName(name, a, sizeof a),
                     HostExpandFileName(name, b, sizeof b));
           EXPECT_STREQ(a, b);
         }
         // "/long/name" cannot fit in 4 bytes, so the export must answer 0 and leave an empty
         // string, not a cut path.
         char small[4] = "xyz";
         EXPECT_EQ(TwkHostExpandFileName("/long/name", small, sizeof small), 0);
         EXPECT_STREQ(small, "");
       }},
      {"TwkHostGetEnv, TwkHostSetEnv",
       [&] {
         EXPECT_EQ(TwkHostSetEnv("TW_HS_VAR", "value"), 1);
         char a[16], b[16];
         EXPECT_EQ(TwkHostGetEnv("TW_HS_VAR", a, sizeof a), 1);
         EXPECT_EQ(HostGetEnv("TW_HS_VAR", b, sizeof b), 1);
         EXPECT_STREQ(a, "value");
         EXPECT_STREQ(b, "value");
         // A 5-byte buffer cannot hold "value" and its terminator, so both sides must agree on the
         // answer and on the truncated text.
         EXPECT_EQ(TwkHostGetEnv("TW_HS_VAR", a, 5), HostGetEnv("TW_HS_VAR", b, 5));
         EXPECT_STREQ(a, b);
         // After the variable is set to an empty value, the export's lookup is expected to answer
         // 0.
         EXPECT_EQ(TwkHostSetEnv("TW_HS_VAR", ""), 1);
         EXPECT_EQ(TwkHostGetEnv("TW_HS_VAR", a, sizeof a), 0);
       }},
      {"TwkHostFtime, TwkHostTime, TwkHostFtimeMicrosecs, TwkHostGetCpuTime",
       [&] {
         // Each export's value is checked to lie between two host readings taken before and after
         // it, because two calls never see the same instant.
         const int64_t before = HostFtime(nullptr);
         int64_t seconds = -1;
         uint16_t ms = 1000;
         const int64_t now = TwkHostFtime(&seconds, &ms);
         EXPECT_EQ(seconds, now);
         EXPECT_LT(ms, 1000);
         EXPECT_GE(now, before);
         EXPECT_LE(now, HostFtime(nullptr));
         // Checks that the return value is itself the clock count, larger than 1073741824, when
         // both out-parameters are null.
         EXPECT_GT(TwkHostFtime(nullptr, nullptr), int64_t{1} << 30);
         const int64_t t0 = HostTime();
         const int64_t t = TwkHostTime();
         EXPECT_GE(t, t0);
         EXPECT_LE(t, HostTime());
         const uint64_t u0 = HostFtimeMicrosecs();
         const uint64_t u = TwkHostFtimeMicrosecs();
         EXPECT_GE(u, u0);
         EXPECT_LE(u, HostFtimeMicrosecs());
         const double c0 = HostGetCpuTime();
         const double c = TwkHostGetCpuTime();
         EXPECT_GE(c, c0);
         EXPECT_LE(c, HostGetCpuTime());
       }},
      {"TwkHostMilliSleep, TwkHostNanoSleep, TwkHostSleep",
       [&] {
         // Lower bounds only: a sleep may last longer on a loaded machine.
         int64_t start = HostNanoClock();
         TwkHostMilliSleep(20);
         // 20 ms is 20,000,000 ns on HostNanoClock. The next check takes TwkHostNanoSleep(1) to
         // last at least 1,000,000 ns.
         EXPECT_GE(HostNanoClock() - start, 20'000'000);
         start = HostNanoClock();
         TwkHostNanoSleep(1);
         EXPECT_GE(HostNanoClock() - start, 1'000'000);
         // Zero durations only have to return.
         TwkHostSleep(0);
         TwkHostNanoSleep(0);
       }},
      {"TwkTimeStampMsStr, TwkUtlCtime",
       [&] {
         // Times of 0, a present-day value and kBeyond4GiB; the last one catches a time cut to 32
         // bits on the way to the host.
         for (int64_t t : {int64_t{0}, int64_t{1772373909}, kBeyond4GiB}) {
           char a[HOST_TIME_STAMP_SIZE], b[HOST_TIME_STAMP_SIZE];
           EXPECT_EQ(TwkTimeStampMsStr(t, 42, a, sizeof a), HostTimeStampMsStr(t, 42, b, sizeof b));
           EXPECT_STREQ(a, b);
           // The millisecond argument 42 must appear padded to three digits after the point.
           EXPECT_NE(std::strstr(a, ".042"), nullptr) << a;
           // A 12-byte buffer truncates the stamp; export and host must truncate it alike.
           EXPECT_EQ(TwkTimeStampMsStr(t, 42, a, 12), HostTimeStampMsStr(t, 42, b, 12));
           EXPECT_STREQ(a, b);
           // TwkUtlCtime is expected to return the buffer it was given.
           EXPECT_EQ(TwkUtlCtime(t, a), a);
           EXPECT_STREQ(a, UtlCtime(t, b));
         }
       }},
      {"TwkHostReadFile_, TwkHostWriteFile_",
       [&] {
         const std::string path = scratch.dir() + "/rw.bin";
         const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
         ASSERT_GE(fd, 0);
         EXPECT_EQ(TwkHostWriteFile_(fd, "hello", 5), 5);
         EXPECT_EQ(TwkHostWriteFile_(fd, "x", 0), 0);
         // For an invalid descriptor, the export's answer is compared with the host's rather than
         // with a fixed value.
         EXPECT_EQ(TwkHostWriteFile_(-1, "x", 1), HostWriteFile(-1, "x", 1));
#if UINTPTR_MAX > 0xFFFFFFFFu
         // A count with only its high half set (cut to 32 bits it would be 0),
         // over a buffer that really is that large (reserved, never touched
         // but for the five bytes read): the kernel checks the whole range.
         const size_t span = (size_t{1} << 32) + 4096;
         // MAP_NORESERVE reserves address space without committing memory, so a mapping of more
         // than 4 GiB is cheap.
         void *big = mmap(nullptr, span, PROT_READ | PROT_WRITE,
                          MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
         ASSERT_NE(big, MAP_FAILED);
         char *buf = static_cast<char *>(big);
         // Rewinds the descriptor so the read gets back the "hello" written above.
         ASSERT_EQ(lseek(fd, 0, SEEK_SET), 0);
         // The count 4294967296 has low 32 bits of 0; cut to 32 bits it would read nothing, where
         // the full count reads all 5 bytes.
         EXPECT_EQ(TwkHostReadFile_(fd, buf, int64_t{1} << 32), 5);
         EXPECT_EQ(std::string(buf, 5), "hello");
         munmap(big, span);
#endif
         char small[8];
         // A negative count must give whatever the host function gives.
         EXPECT_EQ(TwkHostReadFile_(fd, small, -1), HostReadFile(fd, small, -1));
         close(fd);
       }},
      {"TwkHostSeek, TwkHostftell",
       [&] {
         const std::string path = scratch.dir() + "/sparse.bin";
         const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
         ASSERT_GE(fd, 0);
         // Seeks to 5 GiB plus 7. lseek with SEEK_CUR then shows whether the full 64-bit offset
         // reached the kernel.
         EXPECT_EQ(TwkHostSeek(fd, kBeyond4GiB), 1);
         EXPECT_EQ(lseek(fd, 0, SEEK_CUR), kBeyond4GiB);
         EXPECT_EQ(TwkHostSeek(fd, -1), HostSeek(fd, -1) ? 1 : 0);
         // The one byte written at that offset makes the sparse file 5368709128 bytes long, so the
         // later fseeko lands inside it.
         ASSERT_EQ(write(fd, "z", 1), 1);
         close(fd);
         FILE *f = std::fopen(path.c_str(), "rb");
         ASSERT_NE(f, nullptr);
         ASSERT_EQ(fseeko(f, kBeyond4GiB, SEEK_SET), 0);
         int64_t position = 0;
         // The position must come back both as the return value and through the out-parameter.
         EXPECT_EQ(TwkHostftell(f, &position), kBeyond4GiB);
         EXPECT_EQ(position, kBeyond4GiB);
         std::fclose(f);
       }},
      {"TwkHostfseek",
       [&] {
         FILE *f = std::fopen(text.c_str(), "rb");
         ASSERT_NE(f, nullptr);
         const int32_t offset = 6;
         // The offset is passed by pointer. A null pointer and a negative offset are both expected
         // to answer -1.
         EXPECT_EQ(TwkHostfseek(f, &offset), 0);
         EXPECT_EQ(std::ftell(f), 6);
         EXPECT_EQ(TwkHostfseek(f, nullptr), -1);
         const int32_t negative = -3;
         EXPECT_EQ(TwkHostfseek(f, &negative), -1);
         std::fclose(f);
       }},
      {"TwkUnixIoFgetc_, TwkUnixIoFgets_",
       [&] {
         // Two streams on the same file, one for each side, so both read positions move in step.
         FILE *a = std::fopen(text.c_str(), "rb");
         FILE *b = std::fopen(text.c_str(), "rb");
         EXPECT_EQ(TwkUnixIoFgetc_(a), HostFgetc(b));
         char la[32], lb[32];
         EXPECT_EQ(TwkUnixIoFgets_(la, sizeof la, a), HostFgets(lb, sizeof lb, b));
         EXPECT_STREQ(la, lb);
         // With "first line\nsecond\n", the second and third fgets calls are expected to answer 0
         // and then -1 on both sides, and fgetc -1 after them.
         EXPECT_EQ(TwkUnixIoFgets_(la, sizeof la, a), 0);
         EXPECT_EQ(HostFgets(lb, sizeof lb, b), 0);
         EXPECT_EQ(TwkUnixIoFgets_(la, sizeof la, a), -1);
         EXPECT_EQ(HostFgets(lb, sizeof lb, b), -1);
         EXPECT_EQ(TwkUnixIoFgetc_(a), -1);
         std::fclose(a);
         std::fclose(b);
       }},
      {"TwkUnixIoStat, TwkUtlOpenFile, TwkPathIsDirectory",
       [&] {
         // Only size and inode are compared: they identify the same file and do not change between
         // the two stat calls.
         struct stat64 a {
         }, b{};
         char ea[128] = "", eb[128] = "";
         EXPECT_EQ(TwkUnixIoStat(text.c_str(), &a, ea, sizeof ea), 1);
         EXPECT_EQ(HostStat(text.c_str(), &b, eb, sizeof eb), 1);
         EXPECT_EQ(a.st_size, b.st_size);
         EXPECT_EQ(a.st_ino, b.st_ino);
         // For a missing file, both the answer and the error text must match, and the text must
         // not be empty.
         EXPECT_EQ(TwkUnixIoStat(missing.c_str(), &a, ea, sizeof ea),
                   HostStat(missing.c_str(), &b, eb, sizeof eb));
         EXPECT_STREQ(ea, eb);
         EXPECT_STRNE(ea, "");
         FILE *f = TwkUtlOpenFile(text.c_str(), "r", ea, sizeof ea);
         ASSERT_NE(f, nullptr);
         std::fclose(f);
         EXPECT_EQ(TwkUtlOpenFile(missing.c_str(), "r", ea, sizeof ea), nullptr);
         EXPECT_EQ(UtlOpenFile(missing.c_str(), "r", eb, sizeof eb), nullptr);
         EXPECT_STREQ(ea, eb);
         // Expected answers: 1 for a directory, 0 for a regular file and 0 for a missing path.
         EXPECT_EQ(TwkPathIsDirectory(scratch.dir().c_str()), 1);
         EXPECT_EQ(TwkPathIsDirectory(text.c_str()), 0);
         EXPECT_EQ(TwkPathIsDirectory(missing.c_str()), 0);
       }},
      {"TwkHostOpenTempFile, TwkHostOpenTempFile_, TwkHostRemoveFile",
       [&] {
         // TMPDIR decides where the temporary file is made; the name must start with that
         // directory followed by "/twtmp".
         setenv("TMPDIR", scratch.dir().c_str(), 1);
         char name[HOST_PATH_BUF_SIZE] = "";
         FILE *f = TwkHostOpenTempFile(name, "ignored", sizeof name);
         ASSERT_NE(f, nullptr);
         EXPECT_EQ(std::string(name).rfind(scratch.dir() + "/twtmp", 0), 0u) << name;
         EXPECT_GT(std::fputs("data", f), -1);
         std::fclose(f);
         struct stat64 st {};
         ASSERT_EQ(stat64(name, &st), 0);
         // Only the permission bits are compared, and the file must be readable and writable by
         // its owner alone.
         EXPECT_EQ(st.st_mode & 0777, 0600u);
         EXPECT_EQ(TwkHostRemoveFile(name), 1);
         EXPECT_NE(access(name, F_OK), 0);
         // A second removal fails, and it must answer as the host function does.
         EXPECT_EQ(TwkHostRemoveFile(name), HostRemoveFile(name));

         char fdName[HOST_PATH_BUF_SIZE] = "";
         const int fd = TwkHostOpenTempFile_(fdName, nullptr, sizeof fdName);
         ASSERT_GE(fd, 0);
         EXPECT_EQ(write(fd, "x", 1), 1);
         close(fd);
         // The descriptor variant must pick a name different from the first file's.
         EXPECT_STRNE(fdName, name);
         EXPECT_EQ(TwkHostRemoveFile(fdName), 1);
         char tiny[4];
         // A 4-byte name buffer is too small for any path, so the call must give no stream.
         EXPECT_EQ(TwkHostOpenTempFile(tiny, nullptr, sizeof tiny), nullptr);
         unsetenv("TMPDIR");
       }},
      {"TwkUtlMalloc, TwkUtlMalloc_, TwkRealloc, TwkMalloc",
       [&] {
         // The blocks are released with std::free. After growing from 16 to 64 bytes, byte 15 must
         // still hold the 1 written into it.
         void *p = TwkUtlMalloc(16, "tag");
         ASSERT_NE(p, nullptr);
         std::memset(p, 1, 16);
         p = TwkRealloc(p, 64, __LINE__, "tag");
         ASSERT_NE(p, nullptr);
         EXPECT_EQ(static_cast<unsigned char *>(p)[15], 1);
         std::free(p);
         p = TwkUtlMalloc_(8, "tag", __LINE__);
         ASSERT_NE(p, nullptr);
         std::free(p);
         p = TwkMalloc(8);
         ASSERT_NE(p, nullptr);
         std::free(p);
       }},
      {"TwkUtlPartialStrCmp, TwkHostStrCmpi",
       [&] {
         // The pairs cover: equal ignoring case, a prefix, a plain ordering, an empty string, a
         // capital against a lower-case letter, and a longer first string.
         const char *pairs[][2] = {{"abc", "ABC"}, {"abc", "ABCD"}, {"abd", "abc"},
                                   {"", "a"},      {"b", "A"},      {"Zeta", "zet"}};
         for (const auto &p : pairs) {
           EXPECT_EQ(TwkUtlPartialStrCmp(p[0], p[1]), UtlPartialStrCmp(p[0], p[1]));
           EXPECT_EQ(TwkHostStrCmpi(p[0], p[1]), HostStrCmpi(p[0], p[1]));
         }
       }},
      {"TwkUtlSetExeDir, TwkInitExeName",
       [&] {
         // Both names must resolve to the same function address.
         EXPECT_EQ(reinterpret_cast<void *>(&TwkInitExeName),
                   reinterpret_cast<void *>(&TwkUtlSetExeDir));
         // After a call with a null argument, UtlExeDir must be non-empty.
         TwkInitExeName(nullptr);
         EXPECT_STRNE(UtlExeDir(), "");
       }},
      {"TwkVerBanner, TwkVerBannerP, TwkVerDashVPrint, TwkVerEndEdge",
       [&] {
         // The date line changes from one second to the next.
         auto stable = [](const std::string &t) { return withoutLinesHolding(t, "DATE:"); };
         // legal 0 compares TwkVerBanner with VerBanner(..., 0), and legal 1 compares
         // TwkVerBannerP with VerBanner(..., 1).
         for (int legal : {0, 1}) {
           const std::string a = written([&](FILE *f) {
             if (legal) {
               TwkVerBannerP(f, "prog", "what it does", 99, 1);
             } else {
               TwkVerBanner(f, "prog", "what it does");
             }
           });
           const std::string b =
               written([&](FILE *f) { VerBanner(f, "prog", "what it does", legal); });
           EXPECT_EQ(stable(a), stable(b));
           EXPECT_NE(a.find("prog"), std::string::npos);
         }
         // These outputs have no date line, so they are compared whole.
         EXPECT_EQ(written([](FILE *f) { TwkVerDashVPrint(f, "prog"); }),
                   written([](FILE *f) { VerDashVPrint(f, "prog"); }));
         EXPECT_EQ(written([](FILE *f) { TwkVerEndEdge(f); }),
                   written([](FILE *f) { VerEndEdge(f); }));
       }},
      {"TwkHostSpawn, TwkHostInit",
       [&] {
         // A command exiting with 0 gives 1, and any other status gives 0.
         EXPECT_EQ(TwkHostSpawn("exit 0"), 1);
         EXPECT_EQ(TwkHostSpawn("exit 3"), 0);
         TwkHostInit();
         EXPECT_TRUE(HostIsStarted());
       }},
      {"TwkPollSocketForRead",
       [&] {
         int pair[2];
         ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
         // The empty socket with a zero wait gives 0; once a byte is written it gives 1. On a
         // closed descriptor it gives -1.
         EXPECT_EQ(TwkPollSocketForRead(pair[0], 0), 0);
         ASSERT_EQ(write(pair[1], "x", 1), 1);
         EXPECT_EQ(TwkPollSocketForRead(pair[0], 10000), 1);
         close(pair[0]);
         close(pair[1]);
         EXPECT_EQ(TwkPollSocketForRead(pair[0], 0), -1);
       }},
      {"TwkCheckSigTerm, TwkUseRealUid, TwkUnixIoInterrupt, TwkUseEffectiveUid",
       [&] {
         // In a plain test process no SIGTERM has been seen, and TwkUseRealUid is expected to
         // answer 0.
         EXPECT_EQ(TwkCheckSigTerm(), 0);
         EXPECT_EQ(TwkUseRealUid(), 0);
         TwkUnixIoInterrupt(1);
         TwkUseEffectiveUid();
       }},
  };
  // ASSERT_ failures return only from their own lambda, so one failed group does not stop the
  // others.
  for (const Forwarder &f : table) {
    SCOPED_TRACE(f.name);
    f.check();
  }
}

// ---- The help browser ----

std::vector<std::string> g_helpOut;
// Answers null on every call, so the browser gets no further input after the named topic.
char *noMoreInput(const char *, char *, int) {
  return nullptr;
}
// Collects each piece of text the browser passes out, so the export's output can be compared with
// the host's.
void keep(const char *text) {
  g_helpOut.push_back(text);
}

TEST(HostServiceExports, HelpRunsTheHostsBrowser) {
  Scratch scratch;
  const std::string file =
      scratch.file("help.txt", "title line\n1 alpha\nalpha text\n2 beta\nbeta text\n");
  g_helpOut.clear();
  // The same file and topic through the export and through HostHelp must give identical output; a
  // missing file must answer 0.
  EXPECT_EQ(TwkHelp(file.c_str(), "alpha", noMoreInput, keep, nullptr), 1);
  const std::vector<std::string> viaExport = g_helpOut;
  g_helpOut.clear();
  EXPECT_EQ(HostHelp(file.c_str(), "alpha", noMoreInput, keep, nullptr), 1);
  EXPECT_EQ(viaExport, g_helpOut);
  EXPECT_FALSE(viaExport.empty());
  EXPECT_EQ(TwkHelp((scratch.dir() + "/none").c_str(), "", noMoreInput, keep, nullptr), 0);
}

// ---- Text services of their own ----

TEST(HostServiceExports, UpperCaseTable) {
  // Lower-case ASCII and bytes 0xE0 to 0xFE map down by 0x20 (0xE9 becomes 0xC9). 0xF7, 0xFF,
  // 0xDF, bytes below 0xE0, values above 255 and negative values come back unchanged.
  const int cases[][2] = {{'a', 'A'},   {'z', 'Z'},   {'A', 'A'},   {'0', '0'},   {0xE0, 0xC0},
                          {0xE9, 0xC9}, {0xFE, 0xDE}, {0xF7, 0xF7}, {0xFF, 0xFF}, {0xDF, 0xDF},
                          {0x80, 0x80}, {300, 300},   {-23, -23},   {-1, -1}};
  for (const auto &c : cases) {
    EXPECT_EQ(TwkUtlToUpper(c[0]), c[1]) << c[0];
  }
}

// matched counts the bytes that agree, the terminator included on a full match. "abc" against
// "ABC" gives 4; "abc" against "ABCD" gives 3 with answer -1. Cases that are not a prefix match
// leave 0.
TEST(HostServiceExports, PartialCompareWithTheMatchedLength) {
  struct Case {
    const char *a, *b;
    int answer;
    size_t matched;
  };
  const Case cases[] = {
      {"abc", "ABCD", -1, 3},
      {"abc", "ABC", 0, 4},
      {"abd", "abc", 1, 0},
      {"abcd", "abc", 1, 0},
      {"", "abc", 1, 0},
      {"abc", "", 1, 0},
      {"\xE9t\xE9", "\xE9T\xE9", 0, 4},  // accented bytes equal as they are
      {"\xE9", "\xC9", 1, 0},            // but not mapped to their capitals
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + c.b);
    size_t matched = 99;
    EXPECT_EQ(TwkUtlPartialStrCmp_(c.a, c.b, &matched), c.answer);
    EXPECT_EQ(matched, c.matched);
  }
  // A null first string answers 1, and the matched count may be null.
  EXPECT_EQ(TwkUtlPartialStrCmp_(nullptr, "a", nullptr), 1);
  EXPECT_EQ(TwkUtlPartialStrCmp_("a", "A", nullptr), 0);
}

// ---- Paths that end the process, or change it for good: in children ----

using HostServiceExportsDeathTest = testing::Test;

// Each of the first four calls must end the child with its text on standard error; a true
// guarantee must return.
TEST(HostServiceExportsDeathTest, TheFatalPathEndsTheProcess) {
  EXPECT_DEATH(TwkHostCallDebuggerMsg("exported notice"), "exported notice");
  EXPECT_DEATH(TwkHostCallDebuggerMsg_fl("with a place", "file.c", 77), "with a place");
  EXPECT_DEATH(TwkHostCallDebugger(), "Fatal Internal Tarnwell Error");
  EXPECT_DEATH(TwkHostGuarantee(0, "guarded.c", 12), "UTL_GUARANTEE failed");
  TwkHostGuarantee(1, "guarded.c", 12);
}

// The handler registered in the child must run, and the first argument, 4, becomes the exit
// status.
TEST(HostServiceExportsDeathTest, ExitRunsTheHandlersWithTheStatus) {
  EXPECT_EXIT(
      {
        UtlRegisterExitHandler([] { std::fputs("handler ran", stderr); });
        TwkUtlExit(4, 123);
      },
      testing::ExitedWithCode(4), "handler ran");
}

#ifndef TW_SANITIZED
TEST(HostServiceExportsDeathTest, UtlMallocNamesItsOwnTag) {
  // Past what malloc grants: an x86 process on a 64-bit kernel may well get
  // 2 GiB - 1, so it asks for one byte more.
  const size_t huge = static_cast<size_t>(-1) / 2 + (sizeof(void *) == 4 ? 1 : 0);
  // The plain variant's message names TwkUtlMalloc, not the caller's tag; the underscore variant
  // names both the tag and the line.
  EXPECT_EXIT(TwkUtlMalloc(huge, "callers tag"), testing::ExitedWithCode(3),
              "bytes: TwkUtlMalloc\n");
  EXPECT_EXIT(TwkUtlMalloc_(huge, "twthing", 42), testing::ExitedWithCode(3),
              "bytes from twthing line 42\n");
}
#endif

// Two distinct handlers, so each returned previous handler can be told apart from the one just
// installed.
void onInterrupt(int) {}
void onInterruptToo(int) {}

// Each answers the SIGINT handler that was in force, as the host function
// does.
TEST(HostServiceExportsDeathTest, KeyboardInterruptsAndTheFaultHandler) {
  // Starting from SIG_DFL, each call must return the handler that was in force. The fault-handler
  // installs must agree too. This runs in a child because the signal state stays changed.
  EXPECT_EXIT(
      {
        std::signal(SIGINT, SIG_DFL);
        bool same = TwkHostEnableKbInt(onInterrupt) == SIG_DFL;
        HostKbIntCallback installed = HostEnableKbInt(onInterruptToo);
        same = same && TwkHostEnableKbInt(onInterrupt) == installed;
        void *first = TwkHostInstallFaultHandler();
        same = same && HostInstallFaultHandler() == first;
        std::exit(same ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

TEST(HostServiceExportsDeathTest, SilentGetLineReadsStandardInput) {
  // Standard input is replaced by a pipe holding two lines. The call must answer 0 and store
  // "secret" without its newline, leaving "next" unread.
  EXPECT_EXIT(
      {
        int pipeFds[2];
        if (pipe(pipeFds) != 0 || write(pipeFds[1], "secret\nnext\n", 12) != 12) std::exit(2);
        close(pipeFds[1]);
        dup2(pipeFds[0], 0);
        char line[32] = "stale";
        const int64_t answer = TwkHostSilentGetLine("pw: ", line, sizeof line, 1);
        std::exit(answer == 0 && std::strcmp(line, "secret") == 0 ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace host_services_test
