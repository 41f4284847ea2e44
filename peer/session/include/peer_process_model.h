// The stand-in session process's processes: stacks of frames, each with a
// method, a receiver (and self), a step point and named temporaries, some
// hidden (names beginning with "."), answering the frame selectors the
// interpreter's stack commands send, and the scheduler's process list
// (class 116481).
//
// A process is made with `frames` frames the first time a frame selector
// reaches an object the model does not know, so the process an execution
// error leaves behind has a stack too.  Sends the model does not answer go
// to the request-77 handler that was set before it.
//
// It also keeps the breakpoints (class 144897's break selectors, the
// method and method-object forms; a step point above 50 is not in any
// method), and answers the step send, continue (127) of its own processes
// and disassemble (129).  The execution that has the session process send
// itself SIGTERM ends the session (error 4052, the connection closed).
// Everything the client asked of it is in log().
#ifndef TW_PEER_PROCESS_MODEL_H
#define TW_PEER_PROCESS_MODEL_H

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "peer_session.h"

namespace peer {

inline constexpr uint64_t kPeerProcessClass = 134657;
inline constexpr uint64_t kPeerSchedulerClass = 116481;

struct PeerFrame {
  std::string className;
  std::string selector;
  uint64_t method = 0;
  uint64_t self = 0;
  uint64_t receiver = 0;
  int stepPoint = 1;
  std::vector<std::pair<std::string, uint64_t>> temps;
};

struct PeerProcess {
  std::string name;
  std::string status;
  bool native = false;  // answers true to _nativeStack
  std::vector<PeerFrame> frames;  // frames[0] is level 1, the newest
};

class PeerProcessModel {
 public:
  // `scheduled` processes are in the scheduler's list; every process has
  // `frames` frames.  With `temps` at 0 or more every frame has that many
  // visible temporaries instead of the fixed shapes below.
  // A continue with the value -1, and a step over a process's bottom frame,
  // run until a break answers them; each creates the file `mark` (when
  // given) once it has arrived.
  PeerProcessModel(PeerSession &session, int scheduled, int frames, int temps = -1,
                   std::string mark = "");

  // The trims and temporary changes the client asked for, in order.
  const std::vector<std::string> &log() const { return log_; }

  struct Break {
    int number;
    std::string what;
    int stepPoint;
    bool enabled;
  };

 private:
  PeerProcess &processFor(uint64_t oop);
  bool answer(uint64_t receiver, const std::string &selector, const std::vector<uint64_t> &args,
              uint64_t *result);
  uint64_t array(std::vector<uint64_t> values);
  uint64_t string(const std::string &text);
  std::string text(uint64_t oop) const;
  void touchMark() const;

  PeerSession &session_;
  int frames_;
  int temps_;
  std::string mark_;
  bool answerLater_ = false;  // the send now answered runs until a break
  std::map<uint64_t, PeerProcess> processes_;
  std::vector<uint64_t> scheduled_;
  PeerHandler before_;
  bool answerBreak(uint64_t receiver, const std::string &selector,
                   const std::vector<uint64_t> &args, uint64_t *result);
  std::vector<std::string> log_;
  std::vector<Break> breaks_;
  int nextBreak_ = 1;
};

}  // namespace peer

#endif
