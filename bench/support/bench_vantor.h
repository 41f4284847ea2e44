// What the benchmarks of the interpreter against the stand-in session
// program share: a scratch folder (also vantor's HOME) with the scripts, the
// stand-in in its own process, vantor's runs over a script, the library's
// own login with the same settings as the scripts', and the comparison of
// what a script's commands add to its login with what the same work adds
// to the library's login.
#ifndef TW_BENCH_VANTOR_H
#define TW_BENCH_VANTOR_H

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

class BenchVantorRig {
 public:
  // libDir: where the library finds the TLS library's link (TARNWELL_LIB).
  BenchVantorRig(const char *vantorPath, const char *standInPath, const char *libDir);
  // A stand-in still running is killed and reaped; the folder is removed.
  ~BenchVantorRig();
  BenchVantorRig(const BenchVantorRig &) = delete;
  BenchVantorRig &operator=(const BenchVantorRig &) = delete;

  // Sets TARNWELL_LIB (for this process and vantor), makes the folder
  // /tmp/<name>_XXXXXX and starts the library (TwkInit); false when any of
  // them fails.
  bool begin(const char *name);
  // Starts a stand-in with args in the folder (see BenchStartStandIn) and
  // writes login.vtr, the login lines for it; false, with a line on
  // standard error, when either failed.  Each compareWork round costs the
  // stand-in two connections more than the script and library() make.
  bool startStandIn(const std::vector<std::string> &args, const char *errorOutput = nullptr);
  // Ends the running stand-in: awaited when every run went well (it ends
  // after its last connection), else killed, as it would wait for
  // connections that never come; then reaped.
  void endStandIn(bool ok);

  const std::string &dir() const { return dir_; }
  // The running stand-in's network resource string.
  const std::string &service() const { return service_; }
  // The lines that set the stand-in's session, and those and LOGIN.
  std::string netLines() const;
  std::string loginLines() const;
  // Writes text to the file name in the folder; false when it cannot.
  bool writeFile(const std::string &name, const std::string &text) const;
  // Runs vantor quietly over the script name in the folder; true when it
  // exited with 0.
  bool runVantor(const char *script) const;
  // One round of vantor over script (which begins with loginLines())
  // against library() (which begins with BenchLibraryLogin), each less its
  // login alone: vantor over login.vtr and the library's login and logout,
  // timed as a pair of their own just before.  Vantor starts a process and
  // loads the library before it logs in, which the library's side does not
  // do; the difference leaves that out on both sides.  Each pair's side
  // that goes first alternates with round; the times are printed after
  // "round <round>: <what>" and the ratio of the two differences is added
  // to *ratios.  false when a run failed.
  bool compareWork(int round, const char *what, const char *script,
                   const std::function<bool()> &library, std::vector<double> *ratios) const;
  // The end of the benchmark: the stand-in ended (endStandIn(ok)), the
  // folder removed, "a run failed" on standard error when !ok.  Answers
  // main's exit status.
  int finish(bool ok);

 private:
  const char *vantorPath_;
  const char *standInPath_;
  const char *libDir_;
  std::string dir_;
  std::string service_;
  pid_t standIn_ = -1;
};

// The library's settings for service, as the scripts set them (TwkSetNetEx_
// and the cache name); false when refused.
bool BenchLibrarySetNet(const std::string &service);
// Those settings and a password login as the scripts' LOGIN; false when
// either fails.
bool BenchLibraryLogin(const std::string &service);

#endif
