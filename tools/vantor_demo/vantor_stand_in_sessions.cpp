#include "vantor_stand_in_sessions.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>

#include "peer_object_requests.h"
#include "peer_stand_in.h"

namespace {

std::mutex gMutex;
std::vector<std::string> gReport;
std::string gBreaks = "hard";
std::string gMark;
std::string gBreakTimes;
bool gSignalWaiting = false;

// The monotonic time a break arrived, appended for a benchmark in another
// process (the clock is the same across processes).
void noteBreakTime() {
  if (gBreakTimes.empty()) return;
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  FILE *f = std::fopen(gBreakTimes.c_str(), "a");
  if (f == nullptr) return;
  std::fprintf(f, "%lld\n", static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
  std::fclose(f);
}
uint64_t gReloginName = 0;
uint64_t gFileName = 0;

void note(const std::string &line) {
  std::lock_guard<std::mutex> lock(gMutex);
  gReport.push_back(line);
}

peer::PeerErrorRecord breakError(int number, const char *message) {
  peer::PeerErrorRecord e;
  e.category = 231169;
  e.number = number;
  e.context = 0x4a101;
  e.message = message;
  e.reason = "aBreak";
  return e;
}

}  // namespace

int VsSessionOption(const char *program, const std::string &opt, const std::string &value,
                    VsSessionOptions *options) {
  if (opt == "--breaks") {
    if (!peer::PeerStandInChoice(program, opt, value, {"hard", "soft", "answer", "ignore"})) {
      return 2;
    }
    options->breaks = value;
  } else if (opt == "--mark") {
    options->mark = value;
  } else if (opt == "--signal") {
    if (!peer::PeerStandInChoice(program, opt, value, {"0", "1"})) return 2;
    options->signalWaiting = value == "1";
  } else if (opt == "--break-times") {
    options->breakTimes = value;
  } else {
    return 0;
  }
  return 1;
}

void VsServeSessionRequests(peer::PeerSession &session, const VsSessionOptions &options) {
  gBreaks = options.breaks;
  gMark = options.mark;
  gBreakTimes = options.breakTimes;
  gSignalWaiting = options.signalWaiting;
  peer::PeerServeObjectRequests(session);
  // The name of the relogin action, fetched by the client when it is called,
  // and the repository's first file name, shown after a solo login.
  gReloginName = session.store().addBytes(110849, "_vantorReloginCallback");
  gFileName = session.store().addBytes(74753, "/stand-in/extent0.dbf");
  session.on(131, 0, [](const peer::PeerCommand &, peer::PeerReply &r) { r.out.result(); });
  session.on(110, 0, [](const peer::PeerCommand &, peer::PeerReply &r) {
    note("poll");
    r.out.boolItem(gSignalWaiting ? 1 : 0);
  });
  session.on(167, 1, [](const peer::PeerCommand &cmd, peer::PeerReply &r) {
    note("haltOnError " + std::to_string(cmd.items.empty() ? -99 : cmd.items[0].asInt()));
    r.out.int32(0);
  });
  // A break answers the long execution, which sent nothing yet, or is only
  // recorded.
  session.onBreak([](const peer::PeerCommand &cmd, peer::PeerReply &r) {
    noteBreakTime();
    const bool hard = cmd.kind == peer::PeerEventKind::hardBreak;
    note(hard ? "break 4" : "break 5");
    if (hard && gBreaks == "hard") {
      r.out.errorPacket(breakError(6004, "A hard break was received."));
    } else if (!hard && gBreaks == "soft") {
      r.out.errorPacket(breakError(6019, "A soft break was received."));
    } else if (!hard && gBreaks == "answer") {
      // The running code caught the soft break and ended with 99.
      r.out.oop(99 * 8 + 2);
    }
  });
}

bool VsSessionExecution(const std::string &source, peer::PeerReply &reply) {
  std::string s = source;
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  if (s == "long") {
    // Runs until a break ends it: the reply is written by the break handler.
    note("long");
    if (!gMark.empty()) {
      // Tells the test that the execution is running (the client waits).
      FILE *f = std::fopen(gMark.c_str(), "w");
      if (f != nullptr) std::fclose(f);
    }
    return true;
  }
  if (s == "close") {
    // Answers, then closes the connection: the session is stale from now.
    reply.out.oop(7 * 8 + 2);
    reply.delivery.ending = peer::PeerEnding::close;
    return true;
  }
  if (s == "relogin") {
    peer::PeerErrorRecord call;
    call.category = 0x38601;
    call.number = peer::kPeerUserActionRequest;
    call.context = 0x4a101;
    call.args = {gReloginName, peer::kPeerOopNil};
    reply.callAction(call, [](const peer::PeerCommand &answer, peer::PeerWriter &) {
      std::string got = "relogin answered " + std::to_string(answer.code);
      if (answer.code == peer::kPeerContinueFromUserAction && answer.items.size() > 1) {
        got += " " + std::to_string(answer.items[1].scalar);
      }
      note(got);
    });
    reply.out.oop(3 * 8 + 2);
    return true;
  }
  if (s == "(SystemRepository fileNames at: 1)") {
    reply.out.oop(gFileName);
    return true;
  }
  return false;
}

std::vector<std::string> VsSessionReport() {
  std::lock_guard<std::mutex> lock(gMutex);
  return gReport;
}
