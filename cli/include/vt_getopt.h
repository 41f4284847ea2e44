// The option scanner of the interpreter's command line.
#ifndef TW_VT_GETOPT_H
#define TW_VT_GETOPT_H

#include <string>
#include <vector>

struct VtOptionState {
  int index = 1;         // next word to look at
  size_t nextChar = 0;   // inside an option cluster; 0: none
  std::string argument;  // the argument of the last option
  bool dashDashSeen = false;
  bool printMessages = true;
  bool rejected = false;        // the last '?' was a rejected letter or a missing argument
  std::vector<int> nonOptions;  // words passed over (moved to the end)
  std::string messages;         // what was printed on standard error
};

// Answers the next option letter, '?' for an unknown letter or a missing
// argument (rejected set), -1 at the end of the options.  Non-option words are passed over
// (permuted to the end) unless POSIXLY_CORRECT is set or options begins
// with '+', where scanning stops at the first one.  "--" ends the options.
int VtGetopt(VtOptionState *state, int argc, char **argv, const char *options);

// Words left that are not options: those passed over and those after the
// point where scanning stopped.
int VtGetoptRemaining(const VtOptionState &state, int argc);

#endif
