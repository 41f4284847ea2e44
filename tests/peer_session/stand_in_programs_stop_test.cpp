// The stand-in programs as a user runs them by hand, stopped as a user stops
// them: Ctrl-C (SIGINT) or kill (SIGTERM).  Each, in each of its modes,
// ends by itself at once with status 0 and its report on standard error,
// has named its launcher's port on standard output (vantor_stand_in run
// without a port file was once reachable by nobody), and leaves no port
// serving, also when a connection it serves is open: a
// launcher's that has fallen silent, a session process's that waits for its
// login.  (vantor_stand_in --x509 once took neither signal and waited for a
// login up to ten minutes; tw_launcher_peer died of them without a report;
// a connection tw_stand_in served kept it for a minute.)
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/connect_loopback.h"
#include "common/peer_wait.h"

namespace stand_in_programs_stop_test {
namespace {

// How long a stopped stand-in may take to end before the test gives up on
// it: far beyond what it takes (milliseconds), even under emulation.
constexpr int kEndGuardMs = 10000;

// A connection open when the stand-in is stopped.
enum class Open {
  kNothing,
  kSilentLauncher,  // the launcher's connect exchange done, then its silence
  kWaitingSession,  // the session process's connect exchange done, no login yet
};

struct Row {
  const char *name;
  const char *program;
  std::vector<std::string> args;  // after --port-file FILE; "{dir}" is the row's folder
  const char *report;             // a line of its report on standard error
  const char *announces;          // what stands before its launcher's port on standard output
  Open open = Open::kNothing;
};

// How the programs name their launcher's port on standard output.
[[maybe_unused]] constexpr char kStandInSays[] = "stand-in launcher on port ";
[[maybe_unused]] constexpr char kLauncherSays[] = "port ";

std::vector<Row> Rows() {
  std::vector<Row> rows;
#ifdef TW_VANTOR_STAND_IN
  rows.push_back(
      {"vantor_stand_in by hand", TW_VANTOR_STAND_IN, {}, "refused logins: 0", kStandInSays});
  rows.push_back({"vantor_stand_in --connections 3",
                  TW_VANTOR_STAND_IN,
                  {"--connections", "3"},
                  "refused logins: 0",
                  kStandInSays});
  rows.push_back({"vantor_stand_in --x509",
                  TW_VANTOR_STAND_IN,
                  {"--x509", "{dir}"},
                  "x509 logouts: 0",
                  kStandInSays});
#endif
#ifdef TW_STAND_IN
  rows.push_back({"tw_stand_in by hand",
                  TW_STAND_IN,
                  {"--user", "DataCurator", "--password", "swordfish", "--connections", "1"},
                  "refused logins: 0",
                  kStandInSays});
  rows.push_back({"tw_stand_in --client ts",
                  TW_STAND_IN,
                  {"--client", "ts"},
                  "refused logins: 0",
                  kStandInSays});
  rows.push_back({"tw_stand_in, a session waiting for its login",
                  TW_STAND_IN,
                  {},
                  "refused logins: 0",
                  kStandInSays,
                  Open::kWaitingSession});
#endif
#ifdef TW_LAUNCHER_PEER
  rows.push_back({"tw_launcher_peer", TW_LAUNCHER_PEER, {}, "connections: 0", kLauncherSays});
  rows.push_back({"tw_launcher_peer --connections 2",
                  TW_LAUNCHER_PEER,
                  {"--connections", "2"},
                  "connections: 0",
                  kLauncherSays});
  rows.push_back({"tw_launcher_peer --silent-at handshake, a connection silent",
                  TW_LAUNCHER_PEER,
                  {"--silent-at", "handshake"},
                  "connection: request \"\", silent until: stopped",
                  kLauncherSays,
                  Open::kSilentLauncher});
#endif
  return rows;
}

std::string ReadFile(const std::string &path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Sends line and reads the answer line (up to its newline) on fd; false
// when it does not come within the guard.
bool Exchange(int fd, const std::string &line, std::string *answer) {
  if (write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return false;
  answer->clear();
  const peer_wait::Deadline guard;
  while (!guard.passed()) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 100) != 1) continue;
    char c;
    if (read(fd, &c, 1) != 1) return false;
    if (c == '\n') return true;
    answer->push_back(c);
  }
  return false;
}

// One run of a stand-in: started as a user starts it, with its standard
// output and error in files of the row's folder.
class StandInRun {
 public:
  StandInRun(const Row &row, const std::string &dir) : dir_(dir) {
    const std::string portFile = dir + "/port";
    const std::string outFile = dir + "/out", errFile = dir + "/err";
    std::vector<std::string> args = {row.program, "--port-file", portFile};
    for (const std::string &a : row.args) args.push_back(a == "{dir}" ? dir : a);
    std::vector<char *> argv;
    for (std::string &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      // As from a shell: no signal blocked, each taking its default action.
      sigset_t none;
      sigemptyset(&none);
      sigprocmask(SIG_SETMASK, &none, nullptr);
      signal(SIGINT, SIG_DFL);
      signal(SIGTERM, SIG_DFL);
      const int out = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(126);
      execv(argv[0], argv.data());
      _exit(127);
    }
    peer_wait::Until([&] {
      const std::string text = ReadFile(portFile);
      if (!text.empty()) {
        port_ = static_cast<uint16_t>(std::atoi(text.c_str()));
        return true;
      }
      return ended();
    });
  }
  ~StandInRun() {
    if (pid_ > 0 && !ended()) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &raw_, 0);
    }
  }

  uint16_t port() const { return port_; }
  std::string out() const { return ReadFile(dir_ + "/out"); }
  std::string err() const { return ReadFile(dir_ + "/err"); }
  // Sends sig, and answers whether the program ended within the guard.
  bool stop(int sig) {
    kill(pid_, sig);
    return peer_wait::Until([&] { return ended(); }, kEndGuardMs);
  }
  int raw() const { return raw_; }

 private:
  bool ended() {
    if (done_) return true;
    done_ = waitpid(pid_, &raw_, WNOHANG) == pid_;
    return done_;
  }

  std::string dir_;
  pid_t pid_ = -1;
  uint16_t port_ = 0;
  int raw_ = 0;
  bool done_ = false;
};

// A fresh folder for one run, removed with what it holds.
struct ScratchDir {
  char path[32] = "/tmp/tw_stand_in_stopXXXXXX";
  bool made = mkdtemp(path) != nullptr;
  ~ScratchDir() {
    if (made) std::filesystem::remove_all(path);
  }
};

// The session process's port, from tw_stand_in's first line ("stand-in
// launcher on port N, session process on port M").
uint16_t SessionPort(const std::string &out) {
  const std::string mark = "session process on port ";
  const size_t at = out.find(mark);
  return at == std::string::npos ? 0 : static_cast<uint16_t>(std::atoi(&out[at + mark.size()]));
}

TEST(StandInPrograms, EachEndsWhenStoppedWithItsReport) {
  const std::vector<Row> rows = Rows();
  if (rows.empty()) GTEST_SKIP() << "this tree builds none of the stand-in programs";
  for (const Row &row : rows) {
    for (const int sig : {SIGINT, SIGTERM}) {
      SCOPED_TRACE(std::string(row.name) + (sig == SIGINT ? ", SIGINT" : ", SIGTERM"));
      const ScratchDir dir;
      ASSERT_TRUE(dir.made);
      StandInRun run(row, dir.path);
      ASSERT_NE(run.port(), 0) << run.err();
      int open = -1;
      if (row.open != Open::kNothing) {
        const bool launcher = row.open == Open::kSilentLauncher;
        const uint16_t port = launcher ? run.port() : SessionPort(run.out());
        open = ConnectLoopback(port);
        ASSERT_GE(open, 0) << run.out();
        std::string answer;
        ASSERT_TRUE(
            Exchange(open, launcher ? "StartTls-Anon:nexil\n" : "PlainText:vell\n", &answer));
        EXPECT_EQ(answer, launcher ? "Anon=Ready" : "Text=Ready");
      }
      const bool ended = run.stop(sig);
      EXPECT_TRUE(ended) << "still running " << kEndGuardMs << " ms after the signal";
      if (ended) {
        EXPECT_TRUE(WIFEXITED(run.raw()) && WEXITSTATUS(run.raw()) == 0)
            << (WIFSIGNALED(run.raw()) ? "killed by signal " + std::to_string(WTERMSIG(run.raw()))
                                       : "status " + std::to_string(WEXITSTATUS(run.raw())))
            << "\n"
            << run.err();
        const std::string err = run.err();
        EXPECT_NE(err.find(std::string(row.report) + "\n"), std::string::npos) << err;
        EXPECT_EQ(err.find("protocol fault"), std::string::npos) << err;
        // Where it listens is said on standard output too, for a user who
        // gave no port file.
        const std::string out = run.out();
        const std::string said = row.announces + std::to_string(run.port());
        const size_t at = out.find(said);
        EXPECT_TRUE(at != std::string::npos &&
                    !isdigit(static_cast<unsigned char>(out[at + said.size()])))
            << "no \"" << said << "\" on standard output: " << out;
        const int again = ConnectLoopback(run.port());
        EXPECT_EQ(again, -1) << "port " << run.port() << " still serves";
        if (again >= 0) close(again);
      }
      if (open >= 0) close(open);
    }
  }
}

}  // namespace
}  // namespace stand_in_programs_stop_test
