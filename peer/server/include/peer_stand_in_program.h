// What the stand-in programs that users run by hand (tw_stand_in,
// vantor_stand_in, tw_launcher_peer) do alike: read their command line,
// refusing what they cannot take with the reason before they serve (the
// benchmarks' bench_stand_in reads its own the same way), and serve until
// their work is done or they are stopped (SIGINT, SIGTERM), ending the
// connection they serve, so that they always end with their report.
// Here, in peer_server, because tw_launcher_peer links no session process.
#ifndef PEER_STAND_IN_PROGRAM_H
#define PEER_STAND_IN_PROGRAM_H

#include <signal.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace peer {

// A stand-in program's command line: "--option value" pairs, and the
// options of flags, which take no value.  --help or -h anywhere prints usage
// on standard output and answers 0.  Otherwise each pair goes to
// take(option, value) (value "" for a flag), which answers 1 when it took
// it, 0 for an option it does not know, and 2 for a value it refused (after
// saying why, as PeerStandInNumber and PeerStandInChoice do).  A word where
// an option belongs, an option without its value (the next word is another
// option) and an unknown option are refused with the reason and usage on
// standard error.  Answers -1 to go on, else the status to end with (2).
int PeerStandInArgs(
    const char *program, const char *usage, int argc, char **argv,
    const std::function<int(const std::string &option, const std::string &value)> &take,
    const std::vector<std::string> &flags = {});

// The value of a number option: decimal, or hexadecimal after 0x, whole and
// within [min, max].  False after the reason on standard error.
bool PeerStandInNumber(const char *program, const std::string &option, const std::string &value,
                       long long min, long long max, long long *out);
// The value of an option that takes one of a few words.  False after the
// reason on standard error.
bool PeerStandInChoice(const char *program, const std::string &option, const std::string &value,
                       const std::vector<std::string> &words);
// The value of an option that names a file or a folder (what: "file name",
// "folder"): refused when empty, which an unset shell variable gives, and
// which would otherwise be taken for "none" without a word.  False after
// the reason on standard error.
bool PeerStandInName(const char *program, const std::string &option, const std::string &value,
                     const char *what);

// Blocks SIGINT and SIGTERM in the calling thread.  Call it before the
// program starts its first thread: threads inherit the mask, so that only
// PeerStandInServe takes a stop (a thread without it would take the
// signal's default action, and the program would end without its report).
// Answers the two signals, for PeerStandInServe.
sigset_t PeerStandInBlockStops();

// Waits until done() holds or a stop signal of stops has come, looking at
// done() every 2 ms.  bounded: a guard of ten minutes ends the wait as
// well, so that a program that a test started for a count of clients does
// not hang when they never come.  Answers the signal taken, else 0.
int PeerStandInServe(const sigset_t &stops, const std::function<bool()> &done, bool bounded);

// The connection a stand-in program's script is serving (one at a time),
// so that a stop ends it: a session waiting for its client sees the end of
// its connection, and the program does not wait for a client that may
// never come back.  The script may close the connection itself (an
// execution that drops it) while another thread looks at it, so the socket
// is known by its number and checked to be still the same connection (its
// two ports) before anything is done with it.
class PeerStandInConnection {
 public:
  // The script begins and ends serving the connection on fd.  One that
  // begins after interrupt() (accepted as the program was being stopped)
  // is ended at once.
  void begin(int fd);
  void end();
  // The connection being served is still established: its client has not
  // closed it, nor has its script.  One that is ending is not.
  bool established() const;
  // Ends the connection being served, and every later one.
  void interrupt();

 private:
  static uint32_t portsOf(int fd);
  bool sameConnection() const;

  mutable std::mutex mutex_;
  int fd_ = -1;
  uint32_t ports_ = 0;
  bool stopped_ = false;
};

}  // namespace peer

#endif
