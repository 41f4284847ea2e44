// Opening, closing, reading, writing and positioning files.
#include "host_file.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/scratch_dir.h"

namespace {

// A SIGUSR1 handler installed without SA_RESTART, so that a blocked read or
// write fails with EINTR (or returns short) when the signal arrives.
class InterruptingSignal {
 public:
  // Installs the handler and saves the previous SIGUSR1 action in old_ so the destructor can
  // restore it. delivered is reset afterwards, so the count belongs to this object's lifetime.
  InterruptingSignal() {
    struct sigaction sa = {};
    // A captureless lambda converts to a plain function pointer, as sa_handler needs; it only
    // counts deliveries.
    sa.sa_handler = [](int) { delivered.fetch_add(1); };
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;
    sigaction(SIGUSR1, &sa, &old_);
    delivered = 0;
  }
  ~InterruptingSignal() { sigaction(SIGUSR1, &old_, nullptr); }
  // Static so that the captureless handler can reach it, and inline so it is defined inside the
  // class.
  static inline std::atomic<int> delivered{0};

 private:
  struct sigaction old_;
};

// Byte i is i*7 + i/251, so a lost, doubled or reordered chunk changes the comparison. The i/251
// term shifts the sequence every 251 bytes, so it does not repeat with the 256-byte period that
// i*7 alone would have.
std::vector<char> Pattern(size_t n) {
  std::vector<char> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<char>(i * 7 + i / 251);
  return v;
}

// Owns both ends of a pipe. If pipe fails both stay -1, and the destructor closes only the ends
// still open.
struct Pipe {
  int r = -1, w = -1;
  Pipe() {
    int fds[2];
    if (pipe(fds) == 0) {
      r = fds[0];
      w = fds[1];
    }
  }
  ~Pipe() {
    if (r >= 0) close(r);
    if (w >= 0) close(w);
  }
  // Closing the write end gives the reader end of file. w is set to -1 so the destructor does not
  // close it a second time.
  void closeWriter() {
    close(w);
    w = -1;
  }
};

TEST(HostReadFile, ArgumentAndEndOfFileCases) {
  ScratchDir dir;
  const std::string forty = dir.write("forty", std::string(40, 'x'));
  const std::string empty = dir.write("empty", "");
  struct Case {
    const char *what;
    std::string path;  // empty: use fd -1
    int64_t n;
    bool nullBuffer;
    int64_t expected;
  } cases[] = {
      {"100 asked of a 40-byte file gives 40", forty, 100, false, 40},
      {"exactly the file's size", forty, 40, false, 40},
      {"fewer than the file holds", forty, 10, false, 10},
      {"empty file gives 0", empty, 100, false, 0},
      {"negative descriptor gives 0", "", 10, false, 0},
      {"n = 0 gives 0", forty, 0, false, 0},
      {"negative n gives 0", forty, -5, false, 0},
      {"no buffer gives 0", forty, 10, true, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // The case with an empty path uses descriptor -1 and opens nothing.
    const int fd = c.path.empty() ? -1 : open(c.path.c_str(), O_RDONLY);
    char buf[128];
    // A bad descriptor, a non-positive n and a null buffer all give 0, not -1.
    EXPECT_EQ(HostReadFile(fd, c.nullBuffer ? nullptr : buf, c.n), c.expected);
    if (fd >= 0) close(fd);
  }
}

// The descriptor is write-only, so the read fails. -1 marks a real failure, unlike the 0 of the
// argument cases.
TEST(HostReadFile, FailureAnswersMinusOne) {
  ScratchDir dir;
  const int fd = open(dir.write("f", "abc").c_str(), O_WRONLY);
  char buf[8];
  EXPECT_EQ(HostReadFile(fd, buf, sizeof buf), -1);  // not open for reading
  close(fd);
}

// The writer delivers the data in small pieces with pauses, and interrupts the
// blocked reader with a signal before each piece: the read must carry on
// through short reads and EINTR until it has everything or end of file.
TEST(HostReadFile, SurvivesShortReadsAndInterruptions) {
  InterruptingSignal sig;
  // 20123 bytes: 20 full pieces of 1000 and a last piece of 123.
  const std::vector<char> data = Pattern(20 * 1000 + 123);
  for (const bool closeEarly : {false, true}) {
    SCOPED_TRACE(closeEarly ? "writer closes before n bytes" : "exactly n bytes");
    Pipe p;
    // With closeEarly the read asks for 500 bytes more than are ever written, so it can only
    // finish at end of file after the writer closes. Otherwise it finishes when exactly the
    // written count has arrived.
    const int64_t asked =
        closeEarly ? static_cast<int64_t>(data.size()) + 500 : static_cast<int64_t>(data.size());
    std::vector<char> got(static_cast<size_t>(asked));
    // -2 is not a possible answer, so it shows that the reader never stored one.
    std::atomic<int64_t> answer{-2};
    std::thread reader([&] { answer = HostReadFile(p.r, got.data(), asked); });
    // Taken before the loop so each signal goes to the reader thread, not to an arbitrary thread
    // of the process.
    const pthread_t readerId = reader.native_handle();
    // Before each of the 21 pieces: pause, signal the reader while it is blocked, pause again,
    // then write the piece.
    for (size_t off = 0; off < data.size(); off += 1000) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      pthread_kill(readerId, SIGUSR1);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      const size_t n = std::min<size_t>(1000, data.size() - off);
      ASSERT_EQ(write(p.w, data.data() + off, n), static_cast<ssize_t>(n));
    }
    // Without this close, the closeEarly read would wait for its 500 extra bytes forever.
    if (closeEarly) p.closeWriter();
    reader.join();
    // In both modes the answer is the number of bytes actually delivered, 20123, not the number
    // asked.
    ASSERT_EQ(answer.load(), static_cast<int64_t>(data.size()));
    EXPECT_EQ(0, memcmp(got.data(), data.data(), data.size()));
  }
  // At least one signal reached the handler during the test.
  EXPECT_GT(InterruptingSignal::delivered.load(), 0);
}

// Every rejected argument answers -1 while n = 0 answers 0. Only the last case writes anything.
TEST(HostWriteFile, ArgumentCases) {
  ScratchDir dir;
  const std::string path = dir.write("f", "");
  const int fd = open(path.c_str(), O_WRONLY);
  const int readOnly = open(path.c_str(), O_RDONLY);
  struct Case {
    const char *what;
    int fd;
    const char *data;
    int64_t n;
    int64_t expected;
  } cases[] = {
      {"n = 0 writes nothing and answers 0", fd, "abc", 0, 0},
      {"negative descriptor", -1, "abc", 3, -1},
      {"no data", fd, nullptr, 3, -1},
      {"negative n", fd, "abc", -1, -1},
      {"descriptor not open for writing", readOnly, "abc", 3, -1},
      {"all bytes", fd, "abc", 3, 3},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(HostWriteFile(c.fd, c.data, c.n), c.expected);
  }
  close(fd);
  close(readOnly);
  // The file holds exactly "abc", so none of the rejected calls wrote a byte.
  EXPECT_EQ(ReadWholeFile(path), "abc");
}

// A write into a small pipe that is drained slowly is cut short whenever a
// signal arrives after some bytes went through, and fails with EINTR when one
// arrives while the pipe stays full: every byte must still arrive once, in
// order.
TEST(HostWriteFile, SurvivesShortWritesAndInterruptions) {
  InterruptingSignal sig;
  Pipe p;
  // Shrinks the pipe to 4096 bytes, so the 65613-byte write (64 * 1024 + 77) blocks many times
  // while the reader drains it.
  fcntl(p.w, F_SETPIPE_SZ, 4096);
  const std::vector<char> data = Pattern(64 * 1024 + 77);
  std::atomic<int64_t> answer{-2};
  // Set when the write returns; it stops the signalling so no more signals are sent to a writer
  // that has finished.
  std::atomic<bool> done{false};
  std::thread writer([&] {
    answer = HostWriteFile(p.w, data.data(), static_cast<int64_t>(data.size()));
    done = true;
  });
  const pthread_t writerId = writer.native_handle();
  std::vector<char> got;
  char buf[3000];
  while (got.size() < data.size()) {
    // Two signals while the pipe is full: the second finds a write that has
    // moved nothing yet.
    for (int i = 0; i < 2 && !done; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      pthread_kill(writerId, SIGUSR1);
    }
    // A 30-second wait with no data ends the loop, and the size check below then fails.
    struct pollfd pfd = {p.r, POLLIN, 0};
    if (poll(&pfd, 1, 30000) != 1) break;  // the writer gave up
    // At most 3000 bytes per read, less than the pipe holds, so the writer keeps finding the pipe
    // partly full.
    const ssize_t n = read(p.r, buf, sizeof buf);
    if (n <= 0) break;
    got.insert(got.end(), buf, buf + n);
  }
  writer.join();
  EXPECT_EQ(answer.load(), static_cast<int64_t>(data.size()));
  ASSERT_EQ(got.size(), data.size());
  // Byte-for-byte equality shows that no byte was lost, repeated or reordered when the write was
  // cut short and resumed.
  EXPECT_TRUE(got == data);
  EXPECT_GT(InterruptingSignal::delivered.load(), 0);
}

// SIGPIPE is ignored, so writing to a pipe with no reader fails with EPIPE instead of ending the
// process. The old action is restored afterwards.
TEST(HostWriteFile, BrokenPipeAnswersMinusOne) {
  struct sigaction ignore = {}, old;
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &old);
  Pipe p;
  close(p.r);
  // Set to -1 so the Pipe destructor does not close the read end again.
  p.r = -1;
  EXPECT_EQ(HostWriteFile(p.w, "abc", 3), -1);
  sigaction(SIGPIPE, &old, nullptr);
}

TEST(HostSeekAndFtell, Positions) {
  ScratchDir dir;
  const std::string path = dir.write("f", "0123456789");
  const int fd = open(path.c_str(), O_RDONLY);
  EXPECT_TRUE(HostSeek(fd, 4));
  char c = 0;
  ASSERT_EQ(read(fd, &c, 1), 1);
  EXPECT_EQ(c, '4');
  EXPECT_TRUE(HostSeek(fd, 0));
  EXPECT_FALSE(HostSeek(fd, -1)) << "lseek's failure answer must not pass for offset -1";
  EXPECT_FALSE(HostSeek(-1, 0));
  close(fd);
  Pipe p;
  // A pipe cannot be positioned, so the seek fails even at offset 0.
  EXPECT_FALSE(HostSeek(p.r, 0));
}

// Positions beyond 2^31 and 2^32, e.g. (1 << 31) + 5 = 2147483653 and 5 << 32 = 21474836480.
// HostFtell must both return the position and store it through the pointer.
TEST(HostSeekAndFtell, FtellAnswersSixtyFourBitPositions) {
  ScratchDir dir;
  // The 64-bit stdio calls let the stream be placed beyond 2 GiB.
  FILE *f = fopen64((dir / "big").c_str(), "w+");
  ASSERT_NE(f, nullptr);
  struct Case {
    int64_t at;
  } cases[] = {{0}, {12345}, {(int64_t{1} << 31) + 5}, {(int64_t{3} << 30)}, {int64_t{5} << 32}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.at);
    ASSERT_EQ(fseeko64(f, c.at, SEEK_SET), 0);  // sparse: nothing is written
    int64_t pos = -7;
    EXPECT_EQ(HostFtell(f, &pos), c.at);
    EXPECT_EQ(pos, c.at);
  }
  fclose(f);
}

// $NAME, %NAME% and backslashes are expanded before opening. err receives the errno of a failed
// open and 0 on success.
TEST(HostFopen, OpensExpandedNamesAndReportsRuntimeErrno) {
  ScratchDir dir;
  dir.write("present.txt", "hello");
  setenv("TW_FILES_TEST_DIR", dir.path().c_str(), 1);
  struct Case {
    const char *what;
    std::string name;
    const char *mode;
    bool opens;
    int err;
  } cases[] = {
      {"plain name", dir / "present.txt", "rb", true, 0},
      {"$NAME reference", "$TW_FILES_TEST_DIR/present.txt", "r", true, 0},
      {"%NAME% reference", "%TW_FILES_TEST_DIR%/present.txt", "r", true, 0},
      {"backslashes", dir.path() + "\\present.txt", "r", true, 0},
      {"missing file is runtime errno 2", dir / "absent.txt", "r", false, 2},
      {"missing directory is runtime errno 2", dir / "no/such.txt", "w", false, 2},
      {"a directory opened for writing is runtime errno 21", dir.path(), "w", false, 21},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    int err = -1;
    FILE *f = HostFopen(c.name.c_str(), c.mode, &err);
    EXPECT_EQ(f != nullptr, c.opens);
    EXPECT_EQ(err, c.err);
    if (f != nullptr) fclose(f);
  }
  unsetenv("TW_FILES_TEST_DIR");
}

TEST(HostFopen, WideNamesAndUnexpandedVariants) {
  ScratchDir dir;
  dir.write("caf\xc3\xa9.txt", "x");
  const std::wstring wide = std::wstring(dir.path().begin(), dir.path().end()) + L"/caf\u00e9.txt";
  int err = -1;
  FILE *f = HostFopenW(wide.c_str(), L"r", &err);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(err, 0);
  fclose(f);
  // A lone surrogate has no UTF-8 form, so the name cannot be converted and nothing is opened.
  const wchar_t bad[] = {L'/', static_cast<wchar_t>(0xD800), 0};  // a lone surrogate
  EXPECT_EQ(HostFopenW(bad, L"r", &err), nullptr);
  EXPECT_EQ(err, 42);  // EILSEQ

  // The unexpanded variants take the name as it stands.
  setenv("TW_FILES_TEST_DIR", dir.path().c_str(), 1);
  // HostFopenErrno does not expand $, so the literal name is not found and err is 2.
  EXPECT_EQ(HostFopenErrno("$TW_FILES_TEST_DIR/caf\xc3\xa9.txt", "r", &err), nullptr);
  EXPECT_EQ(err, 2);
  char text[2048];
  EXPECT_EQ(HostFopenErrText((dir / "absent").c_str(), "r", text, sizeof text), nullptr);
  EXPECT_STREQ(text, "errno=2,No such file or directory");
  unsetenv("TW_FILES_TEST_DIR");
}

// On failure the text buffer is overwritten with the errno text. A null buffer with size 0 is also
// accepted.
TEST(UtlOpenFile, GivesTheErrnoTextOnFailure) {
  ScratchDir dir;
  char text[2048] = "untouched";
  FILE *f = UtlOpenFile((dir / "absent").c_str(), "r", text, sizeof text);
  EXPECT_EQ(f, nullptr);
  EXPECT_STREQ(text, "errno=2,No such file or directory");
  EXPECT_EQ(UtlOpenFile((dir / "absent").c_str(), "r", nullptr, 0), nullptr);
  f = UtlOpenFile(dir.write("p", "").c_str(), "r", text, sizeof text);
  ASSERT_NE(f, nullptr);
  fclose(f);
}

// Passing a standard stream answers 0 but leaves it open: its descriptor stays valid and stdout
// can still be written. An ordinary stream is really closed.
TEST(HostFclose, NeverClosesTheStandardStreams) {
  EXPECT_EQ(HostFclose(stdin), 0);
  EXPECT_EQ(HostFclose(stdout), 0);
  EXPECT_EQ(HostFclose(stderr), 0);
  EXPECT_NE(fcntl(fileno(stdout), F_GETFD), -1);
  EXPECT_NE(fcntl(fileno(stderr), F_GETFD), -1);
  EXPECT_GE(fprintf(stdout, "%s", ""), 0);

  ScratchDir dir;
  FILE *f = fopen((dir / "c").c_str(), "w");
  ASSERT_NE(f, nullptr);
  const int fd = fileno(f);
  EXPECT_EQ(HostFclose(f), 0);
  // F_GETFD failing shows that the descriptor number is no longer open.
  EXPECT_EQ(fcntl(fd, F_GETFD), -1);  // really closed
}

}  // namespace
