// Terminal reads under a pseudo-terminal: Ctrl-C, end of input, lines, and
// the password read.  Every case runs in a child whose terminal the test
// types into; interrupts are only ever turned on inside children.
#include "host_terminal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "host_kbint.h"
#include "support/pty_child.h"
#include "support/scratch_dir.h"

namespace {

std::atomic<int> gTerminalCallbacks{0};
void terminalCountingCallback(int) {
  gTerminalCallbacks.fetch_add(1);
}

// Prints a marker line that the test waits for.  The typed text is echoed
// into the same output, so markers use words that are never typed.
void say(const char *format, ...) __attribute__((format(printf, 1, 2)));
void say(const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  vprintf(format, ap);
  va_end(ap);
  fflush(stdout);
}

std::string visible(const char *text) {
  std::string out;
  for (const char *p = text; *p; p++) {
    if (*p == '\n') {
      out += "\\n";
    } else {
      out += *p;
    }
  }
  return out;
}

// One read with HostFgets or HostFgetc; reports "ANSWER <n> CALLS <n> [text]".
void readOnce(bool useFgetc) {
  char buf[64] = "";
  int answer;
  if (useFgetc) {
    answer = HostFgetc(stdin);
  } else {
    answer = HostFgets(buf, sizeof buf, stdin);
  }
  say("ANSWER %d CALLS %d [%s]\n", answer, gTerminalCallbacks.load(), visible(buf).c_str());
}

struct ReadCase {
  const char *name;
  bool useFgetc;
  const char *typed;
  const char *expected;  // the report line of the first read
};

const ReadCase kReadCases[] = {
    {"ctrl-c at a line read", false, "\x03", "ANSWER -2 CALLS 1 []"},
    {"end of input at a line read", false, "\x04", "ANSWER -1 CALLS 0 []"},
    {"a line", false, "hello\n", "ANSWER 0 CALLS 0 [hello\\n]"},
    {"ctrl-c at a character read", true, "\x03", "ANSWER -2 CALLS 1 []"},
    {"end of input at a character read", true, "\x04", "ANSWER -1 CALLS 0 []"},
    {"a character", true, "x\n", "ANSWER 120 CALLS 0 []"},
};

TEST(HostTerminalTest, ReadsAtATerminalTellInterruptsFromEndOfInput) {
  for (const ReadCase &c : kReadCases) {
    SCOPED_TRACE(c.name);
    PtyChild child([&c] {
      HostEnableKbInt(terminalCountingCallback);
      say("READY-ONE\n");
      readOnce(c.useFgetc);
      // The reader goes on after an interrupt or an end of input, as the
      // interpreter does after clearing the stream's state.
      clearerr(stdin);
      if (c.useFgetc && c.typed[0] == 'x') HostFgetc(stdin);  // the newline
      say("READY-TWO\n");
      readOnce(false);
      return 0;
    });
    ASSERT_TRUE(child.started());
    ASSERT_TRUE(child.waitFor("READY-ONE"));
    ASSERT_TRUE(child.waitUntilReading());
    child.type(c.typed);
    ASSERT_TRUE(child.waitFor("READY-TWO")) << child.output();
    EXPECT_NE(child.output().find(c.expected), std::string::npos) << child.output();
    ASSERT_TRUE(child.waitUntilReading());
    child.type("again\n");
    EXPECT_EQ(child.finish(), 0) << child.output();
    EXPECT_NE(child.output().find("[again\\n]"), std::string::npos) << child.output();
  }
}

TEST(HostTerminalTest, EveryCtrlCOfARunReachesTheReaderAndTheCallback) {
  constexpr int kRounds = 8;
  PtyChild child([] {
    HostEnableKbInt(terminalCountingCallback);
    for (int i = 0; i < kRounds; i++) {
      say("ROUND-%d\n", i);
      char buf[16];
      int answer = HostFgets(buf, sizeof buf, stdin);
      say("GOT-%d %d %d\n", i, answer, gTerminalCallbacks.load());
      clearerr(stdin);
    }
    return 0;
  });
  ASSERT_TRUE(child.started());
  for (int i = 0; i < kRounds; i++) {
    ASSERT_TRUE(child.waitFor("ROUND-" + std::to_string(i))) << child.output();
    ASSERT_TRUE(child.waitUntilReading());
    child.type("\x03");
    std::string want = "GOT-" + std::to_string(i) + " -2 " + std::to_string(i + 1);
    ASSERT_TRUE(child.waitFor(want)) << child.output();
  }
  EXPECT_EQ(child.finish(), 0);
}

TEST(HostTerminalTest, PasswordReadHidesTheLineAndRestoresTheTerminal) {
  struct PasswordCase {
    const char *name;
    const char *typedFirst;   // typed while the read waits
    const char *typedSecond;  // typed when the read waits again (empty: nothing)
    const char *expected;
  };
  const PasswordCase cases[] = {
      {"a password", "secret\n", "", "GOT[secret] ECHO 1 CALLS 0"},
      {"end of input", "\x04", "", "GOT[] ECHO 1 CALLS 0"},
      // Ctrl-C neither ends the read nor reaches the callback.
      {"ctrl-c is ignored", "\x03", "secret\n", "GOT[secret] ECHO 1 CALLS 0"},
      // Only 7 characters fit; the rest of the line is not read as the next line.
      {"an over-long line", "secret-and-more\n", "", "GOT[secret-] ECHO 1 CALLS 0"},
  };
  for (const PasswordCase &c : cases) {
    SCOPED_TRACE(c.name);
    PtyChild child([] {
      HostEnableKbInt(terminalCountingCallback);
      char buf[8];
      HostSilentGetLine("Password: ", buf, sizeof buf);
      struct termios t;
      tcgetattr(STDIN_FILENO, &t);
      say("GOT[%s] ECHO %d CALLS %d\n", buf, (t.c_lflag & ECHO) ? 1 : 0, gTerminalCallbacks.load());
      // Interrupts are back on: a Ctrl-C at the next read is seen.
      clearerr(stdin);
      say("NEXT-READ\n");
      readOnce(false);
      return 0;
    });
    ASSERT_TRUE(child.started());
    ASSERT_TRUE(child.waitFor("Password: "));
    ASSERT_TRUE(child.waitUntilReading());
    struct termios t;
    ASSERT_EQ(tcgetattr(child.master(), &t), 0);
    EXPECT_EQ(t.c_lflag & ECHO, 0u) << "echo stays on during the password read";
    size_t promptEnd = child.output().find("Password: ") + 10;
    child.type(c.typedFirst);
    if (c.typedSecond[0] != '\0') {
      // Typed once the read is waiting again (or still), never with the
      // first keys in one piece.
      ASSERT_TRUE(child.waitUntilReading());
      child.type(c.typedSecond);
    }
    ASSERT_TRUE(child.waitFor("NEXT-READ")) << child.output();
    const std::string out = child.output();
    EXPECT_NE(out.find(c.expected), std::string::npos) << out;
    // Between the prompt and the answer the terminal showed nothing typed.
    std::string shown = out.substr(promptEnd, out.find("GOT[") - promptEnd);
    EXPECT_EQ(shown.find("secret"), std::string::npos) << shown;
    ASSERT_TRUE(child.waitUntilReading());
    child.type("\x03");
    EXPECT_EQ(child.finish(), 0) << child.output();
    EXPECT_NE(child.output().find("ANSWER -2 CALLS 1 []"), std::string::npos) << child.output();
  }
}

TEST(HostTerminalTest, IsattyTellsTerminalsFromOtherDescriptors) {
  ScratchDir dir;
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  int file = open(dir.write("plain", "x").c_str(), O_RDONLY);
  int devNull = open("/dev/null", O_RDONLY);
  int master, slave;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  int closed = dup(file);
  close(closed);

  struct Case {
    const char *name;
    int fd;
    int answer;
    int err;
  } cases[] = {
      {"pseudo-terminal", slave, 1, 0},
      {"pipe", pipeFds[0], 0, 22},
      {"file", file, 0, 22},
      {"null device", devNull, 0, 22},
      {"closed descriptor", closed, 0, 9},
      {"negative descriptor", -1, 0, 9},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    errno = 0;
    EXPECT_EQ(HostIsatty(c.fd), c.answer);
    if (c.answer == 0) {
      EXPECT_EQ(errno, c.err);
    }
  }
  for (int fd : {pipeFds[0], pipeFds[1], file, devNull, master, slave}) close(fd);
}

TEST(HostTerminalTest, ReadsFromAPipeEndWithoutAskingForInterrupts) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_EQ(write(fds[1], "ab\ncd", 5), 5);
  close(fds[1]);
  FILE *in = fdopen(fds[0], "r");
  ASSERT_NE(in, nullptr);
  char line[8];
  EXPECT_EQ(HostFgets(line, sizeof line, in), 0);
  EXPECT_STREQ(line, "ab\n");
  EXPECT_EQ(HostFgetc(in), 'c');
  EXPECT_EQ(HostFgets(line, sizeof line, in), 0);
  EXPECT_STREQ(line, "d");
  EXPECT_EQ(HostFgetc(in), -1);
  EXPECT_EQ(HostFgets(line, sizeof line, in), -1);
  EXPECT_EQ(HostFgets(line, 0, in), -1);
  fclose(in);
}

}  // namespace
