/*
 * Sets up a session where tests can run the client file actions. The constructor declares the
 * actions and serves the peer's object requests. It also installs handlers for requests 183, 82
 * and 118 and for the execute-string request, all of which read or change the peer's object store.
 * run() puts the action name and arguments under lock_ and clears the answer under answerLock_,
 * then calls TwkExecuteStr. The execute handler turns that call into an action call whose
 * arguments are made in the store. The action's closing request then fills answer_ with a copy of
 * the store, and the Cf* helpers build arguments and read results from that copy.
 */
#include "support/cfile_rig.h"

#include <gtest/gtest.h>

#include <map>

#include "peer_object_requests.h"
#include "peer_session.h"
#include "rpc_cfile.h"
#include "twk_execute.h"

namespace rpc_test {

namespace {

// kContext is the context the action call carries, and kFinal is what the execute request itself
// answers, which run() checks.
constexpr uint64_t kContext = 0x777701;
constexpr uint64_t kFinal = 0x3a;
constexpr uint64_t kClassArray = 66817;
constexpr uint64_t kClassString = 74753;

// Replaces the writer with a fresh one of the same byte order, so anything already written is
// dropped and the reply holds only the error packet.
void storeError(peer::PeerReply &r, int32_t number, std::vector<uint64_t> args) {
  r.out = peer::PeerWriter(r.out.mode());
  peer::PeerErrorRecord rec;
  rec.category = 231169;
  rec.number = number;
  rec.args = std::move(args);
  rec.message = "peer object store error " + std::to_string(number);
  r.out.errorPacket(rec);
}

}  // namespace

CfArg CfRef(uint64_t oop) {
  CfArg a;
  a.oop = oop;
  return a;
}

// Worked value: 5 gives 42; a negative value wraps through the unsigned multiply, so -1 gives 2^64
// - 6.
uint64_t CfSmall(int64_t value) {
  return uint64_t(value) * 8 + 2;
}

// The character code sits from bit 8 up over a low byte of 0x1C, so 'A' (65) gives 0x411C.
uint64_t CfChar(int c) {
  return (uint64_t(c) << 8) | 0x1C;
}

CfArg CfInt(int64_t value) {
  return CfRef(CfSmall(value));
}

CfArg CfBytes(uint64_t objClass, const std::string &bytes) {
  CfArg a;
  a.kind = CfArg::bytes;
  a.objClass = objClass;
  a.data = bytes;
  return a;
}

CfArg CfStr(const std::string &text) {
  return CfBytes(kClassString, text);
}

CfArg CfArray(const std::vector<uint64_t> &oops) {
  CfArg a;
  a.kind = CfArg::pointers;
  a.objClass = kClassArray;
  a.oops = oops;
  return a;
}

// A missing object and a pointer object both give "", the same as an empty byte object.
std::string CfAnswer::bytesOf(uint64_t oop) const {
  const peer::PeerObject *o = store.find(oop);
  if (o == nullptr || !o->isBytes) return "";
  return std::string(o->bytes.begin(), o->bytes.end());
}

// Each indexed element of the result goes through bytesOf, so an element that is not a byte object
// shows as "", and a missing result gives an empty list.
std::vector<std::string> CfAnswer::resultTexts() const {
  std::vector<std::string> out;
  const peer::PeerObject *o = store.find(result);
  if (o == nullptr) return out;
  for (uint64_t e : o->indexed) out.push_back(bytesOf(e));
  return out;
}

// The actions are declared before the peer starts, and ClientFilesInitSession runs only after
// rig.start(), with the rig's session id.
CfRig::CfRig() : rig(false) {
  ResetCallState();
  ClientFilesDeclareActions();
  peer::PeerServeObjectRequests(rig.session);
  peer::PeerObjectStore *st = &rig.session.store();
  // The Array class, which the actions make instances of.
  peer::PeerObject arrayClass;
  arrayClass.oop = kClassArray;
  st->insert(arrayClass);
  // UTF-8 bytes of a String: the String's own bytes, fetched from it.
  rig.session.on(183, 5, [st](const peer::PeerCommand &c, peer::PeerReply &r) {
    const peer::PeerObject *o = st->find(c.items[0].scalar);
    if (o == nullptr) return storeError(r, 2101, {c.items[0].scalar});
    if (!o->isBytes) return storeError(r, 2094, {c.items[0].scalar});
    const size_t start = size_t(c.items[1].scalar);
    if (start > o->bytes.size()) return storeError(r, 2110, {c.items[0].scalar});
    const size_t n = std::min(o->bytes.size() - start, size_t(c.items[2].scalar));
    r.out.oop(o->oop);
    r.out.byteArray(std::span<const uint8_t>(o->bytes.data() + start, n));
  });
  // A byte object made without bytes has the size asked for, zero-filled.
  rig.session.on(82, 6, [st](const peer::PeerCommand &c, peer::PeerReply &r) {
    peer::PeerObject o;
    o.objClass = c.items[0].scalar;
    o.isBytes = true;
    o.bytes = c.items[5].bytes;
    if (o.bytes.empty()) o.bytes.resize(size_t(c.items[2].scalar));
    r.out.oop(st->insert(std::move(o)));
  });
  // Stores of bytes, or a fatal error when the test asks for one.
  rig.session.on(118, 4, [this, st](const peer::PeerCommand &c, peer::PeerReply &r) {
    // fatalStore is read on each request, so a test can switch it on between runs without
    // restarting the rig.
    if (const int n = fatalStore.load()) {
      r.out = peer::PeerWriter(r.out.mode());
      peer::PeerErrorRecord rec;
      rec.category = 231169;
      rec.number = n;
      rec.fatal = true;
      rec.message = "the session process ends";
      r.out.errorPacket(rec);
      return;
    }
    peer::PeerObject *o = st->find(c.items[1].scalar);
    const size_t start = size_t(c.items[2].scalar);
    // Here the start is one-based: start 1 writes at offset 0 and size + 1 appends, while 0 or
    // anything beyond that fails.
    if (o == nullptr || !o->isBytes || start < 1 || start > o->bytes.size() + 1) {
      return storeError(r, 2110, {c.items[1].scalar});
    }
    const std::vector<uint8_t> &b = c.items[3].bytes;
    // A write past the end grows the object: 4 bytes at start 3 of a 3-byte object resize it to 6.
    if (start - 1 + b.size() > o->bytes.size()) o->bytes.resize(start - 1 + b.size());
    std::copy(b.begin(), b.end(), o->bytes.begin() + long(start - 1));
    r.out.result();
  });
  rig.session.on(peer::kPeerExecuteStrFromContext, 7,
                 [this, st](const peer::PeerCommand &, peer::PeerReply &r) {
                   // lock_ keeps this peer-thread read of action_ and args_ apart from run()
                   // setting them.
                   std::lock_guard<std::mutex> g(lock_);
                   // The name object is made once per action and made again if the store no longer
                   // holds it. Byte and pointer arguments, by contrast, are new objects on every
                   // run.
                   uint64_t &nameOop = names_[action_];
                   if (nameOop == 0 || st->find(nameOop) == nullptr)
                     nameOop = st->addBytes(110849, action_);
                   peer::PeerErrorRecord call;
                   call.category = 0x38601;
                   call.number = peer::kPeerUserActionRequest;
                   call.context = kContext;
                   call.args = {nameOop, OOP_NIL};
                   std::vector<uint64_t> argOops;
                   for (const CfArg &a : args_) {
                     uint64_t oop = a.oop;
                     if (a.kind == CfArg::bytes) oop = st->addBytes(a.objClass, a.data);
                     if (a.kind == CfArg::pointers) oop = st->addPointers(a.objClass, a.oops);
                     argOops.push_back(oop);
                     call.args.push_back(oop);
                   }
                   // argOops is captured by value, because the callback runs after this handler's
                   // locals are gone.
                   r.callAction(
                       call, [this, st, argOops](const peer::PeerCommand &a, peer::PeerWriter &) {
                         // Runs on the peer's thread after the handler returned.
                         std::lock_guard<std::mutex> ga(answerLock_);
                         answer_.code = a.code;
                         answer_.argOops = argOops;
                         // Request 115 carries the result in item 1; any other code is read as an
                         // error, with its number in item 3 and its arguments in item 6.
                         if (a.code == 115) {
                           answer_.result = a.items[1].scalar;
                         } else {
                           answer_.number = a.items[3].asInt();
                           answer_.errorArgs = a.items[6].words;
                         }
                         answer_.store = *st;
                       });
                   // The outer request answers kFinal only after the action call it carried has
                   // been answered.
                   r.out.oop(kFinal);
                 });
  rig.start();
  ClientFilesInitSession(rig.id);
}

CfRig::~CfRig() {
  rig.finish();
}

CfAnswer CfRig::run(const std::string &action, const std::vector<CfArg> &args, bool answered) {
  {
    std::lock_guard<std::mutex> g(lock_);
    action_ = action;
    args_ = args;
  }
  {
    std::lock_guard<std::mutex> g(answerLock_);
    // The answer is cleared before the call, so a run whose action never answers comes back with
    // code 0 and the default fields.
    answer_ = CfAnswer();
  }
  const uint64_t final = TwkExecuteStr("x", OOP_NIL);
  if (answered) {
    EXPECT_EQ(final, kFinal) << action;
  }
  // The answer is read under answerLock_ because the callback writes it on the peer's thread.
  std::lock_guard<std::mutex> g(answerLock_);
  CfAnswer got = answer_;
  got.outer = final;
  return got;
}

uint64_t CfRig::call(const std::string &action, const std::vector<CfArg> &args) {
  CfAnswer a = run(action, args);
  // On failure this only records the mismatch and still returns the result field, which is then 0.
  EXPECT_EQ(a.code, 115) << action << " raised " << a.number;
  return a.result;
}

}  // namespace rpc_test
