/*
 * Plays a session process with a debugger on top of a PeerSession, scripting code 127 (continue),
 * 13 (execute), 129 (disassemble) and kPeerPerformNoDebug through the session's handlers. The
 * constructor creates the scheduled process objects in the session's store. Perform requests go
 * through answer(), which tries the break selectors, then the scheduler class, then method source,
 * then the per-process frame selectors. Frames are built lazily by processFor() and kept in
 * processes_. Actions are appended to log_ as text. The handlers captured earlier are read at
 * construction, so they must be registered first, and the lambdas keep `this`, so the model must
 * outlive the session's serving.
 */
#include "peer_process_model.h"

#include <cstdio>

#include "peer_error_record.h"
#include "peer_object_store.h"

namespace peer {

namespace {

constexpr uint64_t kArrayClass = 66817;
// Same String class reference that PeerObjectStore::addClass uses for class names.
constexpr uint64_t kStringClass = 74753;
constexpr uint64_t kSymbolClass = 110849;
constexpr uint64_t kMethodClass = 144897;
constexpr uint64_t kTrue = 0x10C;

// Tags an integer as an immediate: value times 8 plus 2, so the low three bits are 2; smallInt(5)
// is 42.
uint64_t smallInt(int64_t v) {
  return static_cast<uint64_t>(v) * 8 + 2;
}

bool isSmallInt(uint64_t oop) {
  return (oop & 7) == 2;
}

// The signed shift keeps the sign: intOf(42) is 5 and intOf(smallInt(-1)) is -1.
int64_t intOf(uint64_t oop) {
  return static_cast<int64_t>(oop) >> 3;
}

}  // namespace

PeerProcessModel::PeerProcessModel(PeerSession &session, int scheduled, int frames, int temps,
                                   std::string mark)
    : session_(session),
      frames_(frames),
      temps_(temps),
      mark_(std::move(mark)),
      before_(session.handlerFor(77)) {
  PeerObjectStore &st = session_.store();
  // The class object is inserted under its fixed oop; insert() keeps an oop that is already set,
  // and later automatic ids skip past it.
  if (st.find(kPeerProcessClass) == nullptr) {
    PeerObject c;
    c.oop = kPeerProcessClass;
    st.insert(std::move(c));
  }
  for (int i = 0; i < scheduled; ++i) {
    PeerObject p;
    p.objClass = kPeerProcessClass;
    const uint64_t oop = st.insert(std::move(p));
    scheduled_.push_back(oop);
    // Even indices are suspended and odd ones ready; only index 1 is native. With scheduled 3:
    // suspended, ready and native, suspended.
    processFor(oop).status = i % 2 == 0 ? "suspended" : "ready";
    processFor(oop).native = i == 1;
  }
  // Continue of a process of the model; any other goes to the handler set
  // before.
  session.on(127, 4,
             [this, before = session.handlerFor(127)](const PeerCommand &cmd, PeerReply &reply) {
               const uint64_t process = cmd.items[0].scalar;
               // With no earlier handler, every process, including ones outside the model, is
               // answered here.
               if (processes_.count(process) == 0 && before) {
                 before(cmd, reply);
                 return;
               }
               const uint64_t value = cmd.items[1].scalar;
               // No reply bytes are written for this case.
               if (value == smallInt(-1)) {
                 // Runs until a break: the break handler answers.
                 log_.push_back("continue running");
                 touchMark();
                 return;
               }
               log_.push_back("continue " +
                              (value == 1          ? std::string("none")
                               : isSmallInt(value) ? std::to_string(intOf(value))
                                                   : std::to_string(value)) +
                              " flags " + std::to_string(cmd.items[2].asInt()));
               // A value of 1 is answered with 42 as an immediate; any other value is echoed.
               // Value smallInt(3), which is 26, logs "continue 3" and answers 26.
               reply.out.oop(value == 1 ? smallInt(42) : value);
             });
  // The session process told to signal itself with SIGTERM ends: error
  // 4052, and the connection closes.  Any other execution is the handler's
  // set before.
  session.on(
      13, 7, [this, before = session.handlerFor(13)](const PeerCommand &cmd, PeerReply &reply) {
        const std::string source = cmd.items.size() > 2 ? cmd.items[2].asText() : std::string();
        static const char kKill[] =
            "TwHostProcess new commandLine: '/bin/kill -TERM ', System vellProcessId asString; "
            "stdinPath: '/dev/null'; stdoutPath: '/dev/zero'; stderrPath: '/dev/zero'; execute ";
        // The source must equal the whole string exactly. Without an earlier handler, every
        // execution gets the fatal error.
        if (source != kKill && before) {
          before(cmd, reply);
          return;
        }
        log_.push_back("kill -TERM");
        PeerErrorRecord e;
        e.category = 231169;
        e.number = 4052;
        e.fatal = true;
        e.reason = "aTerminated";
        e.message = "Vell process terminated because SIGTERM was received.";
        reply.out.errorPacket(e);
        // deliver() closes the connection once the error packet has been sent.
        reply.delivery.ending = PeerEnding::close;
      });
  session.on(129, 1, [this](const PeerCommand &cmd, PeerReply &reply) {
    const PeerObject *m = session_.store().find(cmd.items[0].scalar);
    log_.push_back(std::string("disassemble ") +
                   (m != nullptr && m->objClass == kMethodClass ? "method" : "other"));
    reply.out.result();
  });
  session.on(kPeerPerformNoDebug, 5, [this](const PeerCommand &cmd, PeerReply &reply) {
    uint64_t result = kPeerOopNil;
    // answer() sets answerLater_ when a step runs to the end; then no oop is written.
    answerLater_ = false;
    if (answer(cmd.items[0].scalar, cmd.items[1].asText(), cmd.items[2].words, &result)) {
      // Running until a break: the break handler answers.
      if (!answerLater_) reply.out.oop(result);
    } else if (before_) {
      before_(cmd, reply);
    } else {
      PeerErrorRecord e;
      e.category = 231169;
      e.number = 2010;
      e.message = "a MessageNotUnderstood occurred (error 2010): " + cmd.items[1].asText();
      reply.out.errorPacket(e);
    }
  });
}

// Tells a test that the call running until a break has arrived.
void PeerProcessModel::touchMark() const {
  // An empty mark turns this off; otherwise the file is created or truncated as the signal.
  if (mark_.empty()) return;
  FILE *f = std::fopen(mark_.c_str(), "w");
  if (f != nullptr) std::fclose(f);
}

// Frame k (level k) of every process is "Demo >> level<k>:" with the
// temporaries "count", "name" and the hidden ".t"; level 1 has twelve
// visible temporaries and one hidden; level 3 is a block whose self is not
// its receiver.
PeerProcess &PeerProcessModel::processFor(uint64_t oop) {
  auto it = processes_.find(oop);
  if (it != processes_.end()) return it->second;
  PeerProcess &p = processes_[oop];
  // The map size is read after the insert, so the first process is named aTwProcess1. The status
  // "debug" stands for processes the constructor did not schedule.
  p.name = "aTwProcess" + std::to_string(processes_.size());
  p.status = "debug";
  PeerObjectStore &st = session_.store();
  for (int k = 1; k <= frames_; ++k) {
    PeerFrame f;
    // Odd levels are "Other" and even levels "Demo". Each frame gets a new method object of its
    // own.
    f.className = k % 2 == 0 ? "Demo" : "Other";
    f.selector = "level" + std::to_string(k);
    PeerObject m;
    m.objClass = kMethodClass;
    f.method = st.insert(std::move(m));
    f.receiver = smallInt(100 * k);
    f.self = k == 3 ? smallInt(7) : f.receiver;
    f.stepPoint = k + 1;
    // A temps_ of zero or more gives every frame v1..vN; a negative temps_ picks the fixed layouts
    // below.
    if (temps_ >= 0) {
      for (int t = 1; t <= temps_; ++t) f.temps.push_back({"v" + std::to_string(t), smallInt(t)});
    } else if (k == 1) {
      for (int t = 1; t <= 12; ++t) f.temps.push_back({"t" + std::to_string(t), smallInt(t)});
      f.temps.push_back({".hidden", smallInt(99)});
    } else {
      f.temps = {{"count", smallInt(k)}, {"name", kPeerOopNil}, {".t", smallInt(-k)}};
    }
    p.frames.push_back(std::move(f));
  }
  return p;
}

uint64_t PeerProcessModel::array(std::vector<uint64_t> values) {
  return session_.store().addPointers(kArrayClass, std::move(values));
}

uint64_t PeerProcessModel::string(const std::string &value) {
  return session_.store().addBytes(kStringClass, value);
}

std::string PeerProcessModel::text(uint64_t oop) const {
  const PeerObject *o = session_.store().find(oop);
  // Missing objects and non-byte objects both read as the empty string.
  if (o == nullptr || !o->isBytes) return std::string();
  return std::string(o->bytes.begin(), o->bytes.end());
}

bool PeerProcessModel::answerBreak(uint64_t receiver, const std::string &selector,
                                   const std::vector<uint64_t> &args, uint64_t *result) {
  const PeerObject *o = session_.store().find(receiver);
  // These first two selectors are answered for any receiver; the rest only when the receiver is
  // the method class.
  if (selector == "_setMethodBreak:stepPoint:env:" && args.size() == 3) {
    const std::string what = text(args[0]);
    log_.push_back("break " + what + " @" + std::to_string(intOf(args[1])) + " env " +
                   std::to_string(intOf(args[2])));
    // Break numbers come from nextBreak_, which only grows, so a deleted number is never reused.
    breaks_.push_back({nextBreak_++, what, static_cast<int>(intOf(args[1])), true});
    *result = kTrue;
    return true;
  }
  if (selector == "setBreakAtStepPoint:breakpointLevel:" && args.size() == 2 && o != nullptr &&
      o->objClass == kMethodClass) {
    const int64_t step = intOf(args[0]);
    log_.push_back("break method @" + std::to_string(step) + " level " +
                   std::to_string(intOf(args[1])));
    // This is true without a break: *result stays as the caller left it, nil from the perform
    // handler.
    if (step > 50) return true;  // nil: no such step point
    breaks_.push_back({nextBreak_++, "aMethod", static_cast<int>(step), true});
    *result = receiver;
    return true;
  }
  if (receiver != kMethodClass) return false;
  if (selector == "_deleteAllBreaks" || selector == "_deleteBreakNumber:") {
    log_.push_back(selector + (args.empty() ? "" : " " + std::to_string(intOf(args[0]))));
    *result = 0x0C;
    for (size_t i = 0; i < breaks_.size();) {
      if (args.empty() || breaks_[i].number == intOf(args[0])) {
        breaks_.erase(breaks_.begin() + static_cast<long>(i));
        *result = kTrue;
      } else {
        ++i;
      }
    }
    if (args.empty()) *result = receiver;
    return true;
  }
  for (const char *name :
       {"_disableAllBreaks", "_disableBreakNumber:", "_enableAllBreaks", "_enableBreakNumber:"}) {
    if (selector != name) continue;
    // An rfind at position 0 is a prefix test.
    const bool enable = selector.rfind("_enable", 0) == 0;
    log_.push_back(selector + (args.empty() ? "" : " " + std::to_string(intOf(args[0]))));
    *result = args.empty() ? receiver : 0x0C;
    for (Break &b : breaks_) {
      if (args.empty() || b.number == intOf(args[0])) {
        b.enabled = enable;
        *result = args.empty() ? receiver : kTrue;
      }
    }
    return true;
  }
  if (selector == "_breakReport:") {
    std::string report;
    for (const Break &b : breaks_) {
      report += std::to_string(b.number) + ": " + b.what + " @ " + std::to_string(b.stepPoint) +
                (b.enabled ? "" : " (disabled)") + "\n";
    }
    *result = array({string(report), kPeerOopNil});
    return true;
  }
  return false;
}

bool PeerProcessModel::answer(uint64_t receiver, const std::string &selector,
                              const std::vector<uint64_t> &args, uint64_t *result) {
  if (answerBreak(receiver, selector, args, result)) return true;
  if (receiver == kPeerSchedulerClass) {
    if (selector == "vantorAllProcesses") {
      *result = array(scheduled_);
      return true;
    }
    if (selector == "vantorStatusForProcess:" && args.size() == 1) {
      *result = string(processFor(args[0]).status);
      return true;
    }
    return false;
  }
  // A frame's method lists its source around a step point: a heading that
  // says what was asked, then the frame's selector as the source.
  if ((selector == "_sourceWithSteps:tabSize:window:" && args.size() == 3) ||
      (selector == "_sourceWithSteps:tabSize:" && args.size() == 2)) {
    // The first frame in any process whose method is the receiver answers. A non-immediate first
    // argument gives "steps at all".
    for (const auto &entry : processes_) {
      for (const PeerFrame &f : entry.second.frames) {
        if (f.method != receiver) continue;
        std::string head =
            "steps at " + (isSmallInt(args[0]) ? std::to_string(intOf(args[0])) : "all");
        if (args.size() == 3) head += " window " + std::to_string(intOf(args[2]));
        *result = string(head + "\n" + f.className + " >> " + f.selector + "\n");
        return true;
      }
    }
    return false;
  }
  static const char *const kFrameSelectors[] = {"_frameContentsAt:",
                                                "_frameOffsetAt:",
                                                "_vantorMethodAt:",
                                                "_trimStackToLevel:",
                                                "_frameAt:tempNamed:",
                                                "_frameAt:tempNamed:put:",
                                                "_vantorDescrForFrame:padTo:",
                                                "_stepPointStringAt:",
                                                "_vantorPrintName",
                                                "_nativeStack",
                                                "_vantorStepOverInFrame:",
                                                "methodAt:",
                                                "_stepPointAt:"};
  bool frameSelector = false;
  for (const char *s : kFrameSelectors) frameSelector = frameSelector || selector == s;
  const PeerObject *o = session_.store().find(receiver);
  // An oop missing from the store is accepted and gets a fresh process from processFor(); stored
  // objects must be of the process class or already be known processes.
  if (!frameSelector || isSmallInt(receiver) ||
      (o != nullptr && o->objClass != kPeerProcessClass && !processes_.count(receiver))) {
    return false;
  }
  PeerProcess &p = processFor(receiver);
  if (selector == "_vantorPrintName") {
    *result = string(p.name);
    return true;
  }
  if (selector == "_nativeStack") {
    *result = p.native ? kTrue : 0x0C;
    return true;
  }
  if (selector == "_vantorStepOverInFrame:" && args.size() == 1) {
    const int64_t value = intOf(args[0]);
    // The low 32 bits name the frame and the high bits a second number. When the low part equals
    // the frame count, nothing is answered now. Value (2<<32)|1 logs "step 1 through 2" and
    // answers smallInt(1).
    if ((value & 0xffffffff) == static_cast<int64_t>(p.frames.size())) {
      // Over the bottom frame the process runs on to its end.
      log_.push_back("step running");
      touchMark();
      answerLater_ = true;
      return true;
    }
    log_.push_back("step " + std::to_string(value & 0xffffffff) + " through " +
                   std::to_string(value >> 32));
    *result = smallInt(value & 0xffffffff);
    return true;
  }
  if (args.empty() || !isSmallInt(args[0])) return false;
  const int64_t level = intOf(args[0]);
  // Levels start at 1; a level outside 1..frame count leaves f null and the answer nil.
  PeerFrame *f = level >= 1 && level <= static_cast<int64_t>(p.frames.size())
                     ? &p.frames[static_cast<size_t>(level - 1)]
                     : nullptr;
  *result = kPeerOopNil;
  if (selector == "_trimStackToLevel:") {
    if (f == nullptr) return true;
    // The frames above the level are dropped, so that frame becomes level 1: trimming 5 frames to
    // level 3 leaves 3.
    p.frames.erase(p.frames.begin(), p.frames.begin() + (level - 1));
    log_.push_back("trim " + std::to_string(level));
    *result = receiver;
    return true;
  }
  if (f == nullptr) return true;  // beyond the end of the stack: nil
  if (selector == "_frameOffsetAt:") {
    *result = smallInt(10 * level);
  } else if (selector == "_vantorMethodAt:" || selector == "methodAt:") {
    *result = f->method;
  } else if (selector == "_stepPointAt:") {
    *result = smallInt(f->stepPoint);
  } else if (selector == "_stepPointStringAt:") {
    *result =
        string("@" + std::to_string(f->stepPoint) + " line " + std::to_string(f->stepPoint + 2));
  } else if (selector == "_vantorDescrForFrame:padTo:") {
    std::string d = f->className + " >> " + f->selector;
    const int64_t pad = args.size() > 1 && isSmallInt(args[1]) ? intOf(args[1]) : 0;
    // Only a shorter description is padded with spaces; a longer one is never cut.
    if (static_cast<int64_t>(d.size()) < pad) d.resize(static_cast<size_t>(pad), ' ');
    *result = array({f->method, string(d)});
  } else if (selector == "_frameContentsAt:") {
    std::vector<uint64_t> names;
    // Level 1 has a variable context (shown as "_VC" with CLASSOOPS).
    const uint64_t context = level == 1 ? smallInt(55) : kPeerOopNil;
    // Eight fixed slots: the method first, the context in slot 3 and self in slot 7. After them
    // come the array of names, the receiver and the temp values, so a default level-2 frame gives
    // 13 entries.
    std::vector<uint64_t> contents = {f->method,   kPeerOopNil, kPeerOopNil, context,
                                      kPeerOopNil, kPeerOopNil, kPeerOopNil, f->self};
    for (const auto &[name, value] : f->temps) {
      // New Symbol objects are stored on every call.
      names.push_back(session_.store().addBytes(kSymbolClass, name));
    }
    contents.push_back(array(std::move(names)));
    contents.push_back(f->receiver);
    for (const auto &t : f->temps) contents.push_back(t.second);
    *result = array(std::move(contents));
  } else if (selector == "_frameAt:tempNamed:" || selector == "_frameAt:tempNamed:put:") {
    if (args.size() < 2) return false;
    const std::string name = text(args[1]);
    // Every match is visited: with duplicate names a put changes each one and a get answers the
    // last. A name not found leaves nil.
    for (size_t i = 0; i < f->temps.size(); ++i) {
      if (f->temps[i].first != name) continue;
      if (args.size() > 2) {
        f->temps[i].second = args[2];
        log_.push_back(
            "put " + std::to_string(level) + " " + name + " " +
            (isSmallInt(args[2]) ? std::to_string(intOf(args[2])) : std::to_string(args[2])));
        *result = kTrue;
      } else {
        *result = array({smallInt(static_cast<int64_t>(i) + 1), f->temps[i].second});
      }
    }
  }
  return true;
}

}  // namespace peer
