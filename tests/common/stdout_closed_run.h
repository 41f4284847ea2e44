// An application's C program run with its standard output closed, as a
// service manager or "prog >&-" starts it, for the tests of the client
// libraries' descriptors: a descriptor a library made then took number 1,
// and what the program printed went into it.
#ifndef TW_TESTS_STDOUT_CLOSED_RUN_H
#define TW_TESTS_STDOUT_CLOSED_RUN_H

#include <gtest/gtest.h>

#include <vector>

#include "common/program_run.h"
#include "peer_session.h"

// Runs an application's C program (its arguments: the service, user and
// password it logs in with) with its standard output closed, against a
// login rig of its library (a LoginRig or a TsLoginRig) whose session
// process answers the execution of 3+4 with 7.  The program logs in,
// executes twice printing each result, and logs out: the session process
// must receive exactly those requests and no other byte (a stray byte breaks
// the framing, or inside TLS the records, and the requests end short).
template <typename Rig>
void ExpectOnlyTheProtocolWithStdoutClosed(const char *program) {
  decltype(Rig::options) options;
  options.login.clientInThisProcess = false;
  Rig rig(options);
  rig.session.on(
      peer::kPeerExecuteStrFromContext, 7,
      [](const peer::PeerCommand &, peer::PeerReply &reply) { reply.out.oop(7 * 8 + 2); });
  // The session's server reads the script once the program has connected,
  // an order that ThreadSanitizer cannot see through another process: the
  // lock that the server takes on accepting shows it the script set first.
  (void)rig.vell->lastReceived();
  const ProgramRun run =
      RunProgram({program, rig.serviceNrs(), options.login.user, options.login.password},
                 ProgramStdout::kClosed);
  EXPECT_FALSE(run.hung);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(rig.problems(), "");
  std::vector<int> codes;
  for (const peer::PeerCommand &c : rig.session.received()) {
    codes.push_back(c.kind == peer::PeerEventKind::command ? c.code : -1);
  }
  EXPECT_EQ(codes, (std::vector<int>{0, 177, 13, 13, 36}));
}

#endif
