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
#include <string_view>
#include <utility>
#include <vector>

#include "support/vt_fixture.h"
#include "support/vt_stand_in.h"

namespace {

// The parts of [from, to) that can hold data: all of it, or for a private
// anonymous mapping only its pages that were ever touched (present, or
// swapped out, as /proc/<pid>/pagemap says).  A page such a mapping never
// touched reads as zeros and holds none of the needles; reading it through
// /proc/<pid>/mem would make the kernel map it first.
std::vector<std::pair<uint64_t, uint64_t>> TouchedRuns(int pagemap, bool anonymousPrivate,
                                                       uint64_t from, uint64_t to) {
  if (pagemap < 0 || !anonymousPrivate) return {{from, to}};
  // The page of the machines this runs on: x86-64, and i386 under an
  // emulator on x86-64, whose pagemap is the emulator's own.
  constexpr uint64_t kPage = 4096;
  constexpr uint64_t kPresent = uint64_t{1} << 63;
  constexpr uint64_t kSwapped = uint64_t{1} << 62;
  std::vector<std::pair<uint64_t, uint64_t>> runs;
  std::vector<uint64_t> entries(4096);
  for (uint64_t page = from / kPage; page < to / kPage;) {
    const uint64_t count = std::min<uint64_t>(entries.size(), to / kPage - page);
    const ssize_t got = pread(pagemap, entries.data(), count * sizeof(uint64_t),
                              static_cast<off_t>(page * sizeof(uint64_t)));
    if (got != static_cast<ssize_t>(count * sizeof(uint64_t))) return {{from, to}};
    for (uint64_t i = 0; i < count; i++) {
      if ((entries[i] & (kPresent | kSwapped)) == 0) continue;
      const uint64_t at = (page + i) * kPage;
      if (!runs.empty() && runs.back().second == at) {
        runs.back().second = at + kPage;
      } else {
        runs.emplace_back(at, at + kPage);
      }
    }
    page += count;
  }
  return runs;
}

// How often each needle appears in the readable memory of process pid (the
// test's child, so that its memory may be read).  None of the needles holds
// a zero byte, so none spans a run and a page that reads as zeros.
std::vector<int> CountInMemory(int pid, const std::vector<std::string> &needles) {
  static const bool emulated = EmulatorMachine() != 0;
  std::vector<int> counts(needles.size(), 0);
  const std::string proc = "/proc/" + std::to_string(pid);
  std::ifstream maps(proc + "/maps");
  const int mem = open((proc + "/mem").c_str(), O_RDONLY | O_CLOEXEC);
  if (mem < 0) return std::vector<int>(needles.size(), -1);
  const int pagemap = open((proc + "/pagemap").c_str(), O_RDONLY | O_CLOEXEC);
  size_t longest = 1;
  for (const std::string &needle : needles) longest = std::max(longest, needle.size());
  // In pieces that overlap by less than the longest needle, so that every
  // occurrence is counted once.
  const size_t piece = 1 << 20;
  std::vector<char> buffer(piece + longest - 1);
  std::string line;
  while (std::getline(maps, line)) {
    std::istringstream in(line);
    std::string range, perms, offset, device, inode;
    in >> range >> perms >> offset >> device >> inode;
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
    const bool anonymousPrivate = perms.size() > 3 && perms[3] == 'p' && inode == "0";
    for (const auto &[runFrom, runTo] : TouchedRuns(pagemap, anonymousPrivate, from, to)) {
      for (uint64_t at = runFrom; at < runTo; at += piece) {
        const size_t want = static_cast<size_t>(std::min<uint64_t>(buffer.size(), runTo - at));
        const ssize_t got = pread(mem, buffer.data(), want, static_cast<off_t>(at));
        if (got <= 0) break;
        const std::string_view bytes(buffer.data(), static_cast<size_t>(got));
        for (size_t n = 0; n < needles.size(); n++) {
          for (size_t i = bytes.find(needles[n]); i != std::string_view::npos;
               i = bytes.find(needles[n], i + 1)) {
            if (i < piece) ++counts[n];
          }
        }
      }
    }
  }
  if (pagemap >= 0) close(pagemap);
  close(mem);
  return counts;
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
    const std::vector<int> found =
        CountInMemory(tty.pid(), {"swordfish\n", "swordfish", "SET PASSWORD: swordfish"});
    EXPECT_EQ(found[0], 0);
    const bool kept = c.iferrKept;
    EXPECT_EQ(found[1], kept ? 2 : 1) << "the setting stays, and the IFERR text that holds it";
    EXPECT_EQ(found[2], kept ? 1 : 0);
    if (feed >= 0) close(feed);
    unlink(fifo.c_str());
    VtRemoveDir(peerDir);
  }
}

}  // namespace
