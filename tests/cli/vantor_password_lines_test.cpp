// The copies of the password in a logged-in vantor.  Once the line that
// carried it has served, no input buffer keeps it (glibc keeps the lines
// already read until its next fill, and the stale tail of earlier fills
// beyond), no stack keeps it (the dynamic linker saves the vector registers
// there on a function's first call), no freed block keeps the line or a
// piece of it (the raw line, the command text, the token, a word, a buffer
// given up as a line grew, an IFERR text replaced, cleared or refused) and
// the TLS library keeps none for the connection's life, not even while vantor
// waits at its prompt after the line.  Two copies must stay: the setting, as
// every later LOGIN uses it, and an IFERR text that holds it, as the replay runs it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>

#include "support/vt_fixture.h"
#include "support/vt_stand_in.h"

namespace {

// How often needle appears in the readable memory of process pid (the
// test's child, so that its memory may be read).
int CountInMemory(int pid, const std::string &needle) {
  static const bool emulated = EmulatorMachine() != 0;
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  const int mem = open(("/proc/" + std::to_string(pid) + "/mem").c_str(), O_RDONLY);
  if (mem < 0) return -1;
  int count = 0;
  std::string line;
  while (std::getline(maps, line)) {
    std::istringstream in(line);
    std::string range, perms;
    in >> range >> perms;
    if (perms.empty() || perms[0] != 'r' || line.find("[vvar") != std::string::npos ||
        line.find("[vsyscall]") != std::string::npos) {
      continue;
    }
    // Under a user-mode emulator, its buffer of translated code (writable
    // and executable, 128 MB) holds none of the emulated program's data:
    // searching it took most of the test's time there.
    if (emulated && perms.size() > 2 && perms[1] == 'w' && perms[2] == 'x') continue;
    // 64-bit numbers even in the x86 test: under a user-mode emulator the
    // child's map is the 64-bit emulator's, which holds the emulated memory.
    const uint64_t from = std::stoull(range.substr(0, range.find('-')), nullptr, 16);
    const uint64_t to = std::stoull(range.substr(range.find('-') + 1), nullptr, 16);
    // A sanitizer's shadow and reservations span terabytes of untouched
    // pages and hold nothing of the tool's own.
    if (to - from > (uint64_t{1} << 30)) continue;
    // In pieces that overlap by less than the needle, so that every
    // occurrence is counted once.
    const size_t piece = 1 << 20;
    std::string bytes;
    for (uint64_t at = from; at < to;) {
      const size_t want =
          static_cast<size_t>(std::min<uint64_t>(piece + needle.size() - 1, to - at));
      bytes.assign(want, '\0');
      const ssize_t got = pread(mem, bytes.data(), want, static_cast<off_t>(at));
      if (got <= 0) break;
      bytes.resize(static_cast<size_t>(got));
      for (size_t i = bytes.find(needle); i != std::string::npos; i = bytes.find(needle, i + 1)) {
        if (i < piece) ++count;
      }
      at += piece;
    }
  }
  close(mem);
  return count;
}

TEST_F(VantorTest, OnlyTheSettingAndTheIferrTextKeepThePassword) {
  struct Case {
    const char *name;
    bool typed;             // the lines typed at the terminal, else read from a pipe
    std::string before;     // lines ahead of the login
    std::string after;      // the rest of the line that sets the password
    bool iferrKept;         // an IFERR text that holds the password is stored
    std::string last = "";  // the lines given last: the memory is searched right after them
  };
  const std::string iferr = "IFERR 2 SET PASSWORD: swordfish\n";
  // Freed memory keeps what it held: the sanitizer's quarantine holds on to
  // it, so there every copy freed unwiped is found.
  const Case cases[] = {
      {"typed", true, "", "", false},
      {"piped", false, "", "", false},
      {"typed, with an IFERR text that holds it", true, iferr, "", true},
      {"piped, with an IFERR text that holds it", false, iferr, "", true},
      // The slot's first text is replaced by the second.
      {"piped, the IFERR text stored twice", false, iferr + iferr, "", true},
      {"piped, the IFERR texts cleared", false, iferr + "IFERR_CLEAR\n", "", false},
      // An error runs the stored text again.
      {"typed, the IFERR text replayed", true, iferr + "NOSUCHCOMMAND\n", "", true},
      {"piped, the IFERR text replayed", false, iferr + "NOSUCHCOMMAND\n", "", true},
      // A ';' refuses the text.
      {"piped, an IFERR text refused", false, "IFERR 2 SET PASSWORD: swordfish; EXIT\n", "", false},
      // The whole password is in the part of the line read before it grew.
      {"piped, the password early on a long line", false,
       "SET PASSWORD: swordfish USERNAME: DataCurator TARNWELL: tarnwell\n", "", false},
      // A quoted password longer than a short word is built up piece by
      // piece; the later SET PASSWORD: replaces it.  The allocator may write
      // over the first bytes of a freed block, so the needle starts later.
      {"typed, a long quoted password first", true,
       "SET PASSWORD: 'a long secret: swordfish, and a few words more'\n", "", false},
      // The command that fails leaves the line by an error.
      {"typed, the line ends in a failure", true, "", "; NOSUCHCOMMAND", false},
      // The IFERR line is the last one run: vantor waits at its prompt with
      // no later line to take the place of its raw line and command text.
      {"typed, the IFERR line the last one run", true, "", "", true, iferr},
      {"piped, the IFERR line the last one run", false, "", "", true, iferr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::string peerDir = VtScratchDir();
    VtStandIn peer(peerDir, 1);
    ASSERT_TRUE(peer.started());
    const std::string lines = c.before +
                              "SET TARNWELL: tarnwell USERNAME: DataCurator PASSWORD: "
                              "swordfish" +
                              c.after + "\nSET VELLNETID: " + peer.serviceNrs() + "\nLOGIN\n";
    const std::string more = "RUN\n3 + 4\n%\n";
    // Piped: a FIFO that the test holds open, so that vantor waits for
    // more after the lines; its output still goes to the terminal, which
    // shows it at once.
    const std::string fifo = path("in.fifo");
    int feed = -1;
    VtRunOptions o = opts({"-q"});
    if (!c.typed) {
      ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
      feed = open(fifo.c_str(), O_RDWR | O_CLOEXEC);
      ASSERT_GE(feed, 0);
      o.stdinFile = fifo;
    }
    VtTty tty(o);
    auto give = [&](const std::string &text) {
      if (c.typed) {
        tty.send(text);
      } else {
        ASSERT_EQ(write(feed, text.data(), text.size()), static_cast<ssize_t>(text.size()));
      }
    };
    if (c.typed) {
      ASSERT_TRUE(tty.expect("vantor> ")) << tty.output();
    }
    give(lines);
    ASSERT_TRUE(tty.expect("successful login")) << tty.output();
    give(more + c.last);
    ASSERT_TRUE(tty.expect("7\r\n")) << tty.output();
    ASSERT_TRUE(tty.waitUntilReading()) << tty.output();
    if (c.before.find("NOSUCHCOMMAND") != std::string::npos) {
      EXPECT_NE(tty.output().find("exec iferr 2 : SET PASSWORD: "), std::string::npos)
          << tty.output();
    }
    // The line as it was read ends with its newline; the tool's own copies
    // (the setting, the IFERR text) never have one.
    EXPECT_EQ(CountInMemory(tty.pid(), "swordfish\n"), 0);
    const bool kept = c.iferrKept;
    EXPECT_EQ(CountInMemory(tty.pid(), "swordfish"), kept ? 2 : 1)
        << "the setting stays, and the IFERR text that holds it";
    EXPECT_EQ(CountInMemory(tty.pid(), "SET PASSWORD: swordfish"), kept ? 1 : 0);
    if (feed >= 0) close(feed);
    unlink(fifo.c_str());
    VtRemoveDir(peerDir);
  }
}

}  // namespace
