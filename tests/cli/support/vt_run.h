// Runs the real vantor program: through pipes (everything it printed and
// its status), or on a pseudo-terminal that a test types into.
#ifndef TW_TESTS_VT_RUN_H
#define TW_TESTS_VT_RUN_H

#include <string>
#include <vector>

struct VtRunResult {
  std::string out;
  std::string err;
  int status = -1;    // exit status, or 128 + signal
  bool hung = false;  // killed when guardSeconds had passed
};

struct VtRunOptions {
  std::vector<std::string> args;
  std::string input;
  std::string cwd;
  std::vector<std::pair<std::string, std::string>> env;  // set (value) in the child
  std::vector<std::string> unsetEnv;
  std::string program;    // empty: the vantor program
  std::string stdinFile;  // standard input read from this file (VtTty: the rest stays the terminal)
  bool noTerminal = false;  // a session of its own: no controlling terminal
  int closedFd = -1;        // VtRun: this standard descriptor is closed in the program
  int guardSeconds = 0;     // VtRun: > 0, the program is killed when it runs longer
};

VtRunResult VtRun(const VtRunOptions &options);

// A fresh empty directory under the test's temporary directory.
std::string VtScratchDir();
void VtRemoveDir(const std::string &dir);
void VtWriteFile(const std::string &path, const std::string &bytes);
std::string VtReadFile(const std::string &path);
bool VtFileExists(const std::string &path);
// Waits until the file exists (a mark that a program under test leaves);
// false when it has not appeared within a long guard time.
bool VtFileAppears(const std::string &path);

// vantor on a pseudo-terminal (standard input, output and error).
class VtTty {
 public:
  explicit VtTty(const VtRunOptions &options);
  ~VtTty();
  // Reads until text has appeared in the output after the last expect;
  // false when the program ended first (or after a long guard time).
  bool expect(const std::string &text);
  void send(const std::string &text);
  // Waits until the program's main thread sleeps (blocked in a read), so
  // that a Ctrl-C or a password typed next meets the read.
  bool waitUntilReading();
  // Reads to the end and answers the exit status.
  int wait();
  const std::string &output() const { return output_; }
  int pid() const { return pid_; }

 private:
  bool readSome(int timeoutMs);
  void reportEnding(const std::string &text);
  int fd_ = -1;
  int pid_ = -1;
  int status_ = -1;
  std::string output_;
  size_t seen_ = 0;
  std::string ending_;  // how the last read failed
};

#endif
