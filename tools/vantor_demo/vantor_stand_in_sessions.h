// What the stand-in does for the interpreter's session commands: signal
// polls (requests 131 and 110), PAUSEFORDEBUG's request 167, a long
// execution that answers (or ignores) break bytes, an execution after
// which the connection is closed (a stale session), a call of the relogin
// action through error 2259, and a read-only solo login's file name.
#ifndef TW_VANTOR_STAND_IN_SESSIONS_H
#define TW_VANTOR_STAND_IN_SESSIONS_H

#include <string>
#include <vector>

#include "peer_session.h"

struct VsSessionOptions {
  // "hard": a soft break is ignored, a hard break ends the long execution
  // with 6004; "soft": a soft break ends it with 6019; "ignore": both are
  // only recorded.
  std::string breaks = "hard";
  // A file made once the long execution has arrived.
  std::string mark;
  // A file each break's arrival time (monotonic nanoseconds) is appended to.
  std::string breakTimes;
  // A poll for signals (request 110) answers that one is waiting.
  bool signalWaiting = false;
};

// Takes the stand-in's option opt with its value: 1 when it is one of these,
// 0 when not, 2 for a value refused (the reason on standard error), as
// peer::PeerStandInArgs asks.
int VsSessionOption(const char *program, const std::string &opt, const std::string &value,
                    VsSessionOptions *options);

// Registers the requests and the break handler; call before the stand-in's
// own request handlers (they win for the same request).
void VsServeSessionRequests(peer::PeerSession &session, const VsSessionOptions &options);

// Request 13 for the sources "long", "close", "relogin" and
// "(SystemRepository fileNames at: 1)"; false for any other source.
bool VsSessionExecution(const std::string &source, peer::PeerReply &reply);

// The stand-in's record of these requests, for its report at the end.
std::vector<std::string> VsSessionReport();

#endif
