// Messages to objects of the session: the perform family (request 77 with
// a selector text, 112 with a selector Symbol, 188 and 197 answering bytes
// or references), stepping a suspended process, and deferred updates.
#include <cstring>

#include "rpc_messages.h"
#include "rpc_obj_call.h"
#include "twk_messages.h"
#include "twk_oop.h"

namespace {

// Request 77 carries every text-selector perform in this file, including the NoDebug variants with
// caller flags and the step. Request 112 sends the selector as a reference, and 188 and 197 read
// an array reply instead of one reference.
enum : int {
  kPerformNoDebug = 77,
  kPerformSym = 112,
  kPerformFetchBytes = 188,
  kPerformFetchOops = 197,
};

// Flags of a plain perform, and of a step (a perform that stops in the
// debugger's step point).
constexpr int32_t kPerformFlags = 1;
constexpr int32_t kStepFlags = 33;
// The selector a step sends, and the flag bit of TwkStep_'s level.
constexpr const char *kStepSelector = "_vantorStepOverInFrame:";
// Bit 32 lies above any int32_t level, so TwkStep_ can OR it in without touching the level bits.
// For example, level 5 with the flag set is sent as 0x100000005.
constexpr int64_t kStepFlagBit = int64_t{1} << 32;
// The object and selector Symbol that run the session's deferred updates.
constexpr OopType kDeferredUpdatesReceiver = 76033;
constexpr OopType kDeferredUpdatesSelector = 238081;

// A null selector is sent as zero bytes instead of being passed to strlen.
int64_t textLength(const char *text) {
  return text != nullptr ? static_cast<int64_t>(strlen(text)) : 0;
}

// Receiver, then selector bytes, then arguments is the prefix that requests 77, 188 and 197 share.
// Each caller appends its own trailing fields before PlxFinishCmd.
void sendMessage(PlxSession *s, OopType receiver, const char *selector, const OopType *arguments,
                 int32_t count) {
  rpcSendOop(s, receiver);
  rpcSendBytes(s, selector, textLength(selector));
  rpcSendOops(s, arguments, count);
}

// The level travels as an object argument converted by TwkI64ToOop. The step is an ordinary text
// perform with kStepFlags, environment 0 and a nil preset, answering whatever that perform
// answers.
OopType step(OopType process, int64_t level) {
  const OopType arg = TwkI64ToOop(level);
  return TwkSupPerform(process, kStepSelector, &arg, 1, kStepFlags, 0, OOP_NIL);
}

}  // namespace

// result is assigned only by the PlxReadOop inside the lambda. Whenever that read is not reached,
// the caller gets preset: OOP_NIL for most exports, OOP_ILLEGAL for TwkPerform__ and
// TwkPerformEnv.
OopType TwkSupPerform(OopType receiver, const char *selector, const OopType *arguments,
                      int32_t count, int32_t flags, uint16_t environment, OopType preset) {
  OopType result = preset;
  TwkSupObjCall(kPerformNoDebug, [&](PlxSession *s) {
    sendMessage(s, receiver, selector, arguments, count);
    // Flags and environment follow the message. PlxFinishCmd completes the request before the
    // reply reference is read.
    rpcSendInt(s, flags);
    rpcSendUInt(s, environment);
    PlxFinishCmd(s);
    result = PlxReadOop(s);
  });
  return result;
}

// Same trailing fields and preset handling as TwkSupPerform; only the selector encoding differs.
OopType TwkSupPerformSym(OopType receiver, OopType selector, const OopType *arguments,
                         int32_t count, int32_t flags, uint16_t environment, OopType preset) {
  OopType result = preset;
  TwkSupObjCall(kPerformSym, [&](PlxSession *s) {
    rpcSendOop(s, receiver);
    rpcSendOop(s, selector);
    rpcSendOops(s, arguments, count);
    rpcSendInt(s, flags);
    rpcSendUInt(s, environment);
    PlxFinishCmd(s);
    result = PlxReadOop(s);
  });
  return result;
}

extern "C" {

// The text exports differ only in the flags, environment and preset they pass. TwkPerform and its
// underscore forms fix kPerformFlags, while the NoDebug forms pass the caller's flags through.
TWK_EXPORT OopType TwkPerform(OopType receiver, const char *selector, const OopType *arguments,
                              int32_t count) {
  return TwkSupPerform(receiver, selector, arguments, count, kPerformFlags, 0, OOP_NIL);
}

TWK_EXPORT OopType TwkPerform_(OopType receiver, const char *selector, const OopType *arguments,
                               int32_t count, uint16_t environmentId) {
  return TwkSupPerform(receiver, selector, arguments, count, kPerformFlags, environmentId, OOP_NIL);
}

TWK_EXPORT OopType TwkPerform__(OopType receiver, const char *selector, const OopType *arguments,
                                int32_t count) {
  return TwkSupPerform(receiver, selector, arguments, count, kPerformFlags, 0, OOP_ILLEGAL);
}

TWK_EXPORT OopType TwkPerformEnv(OopType receiver, const char *selector, const OopType *arguments,
                                 int32_t count, uint16_t environmentId) {
  return TwkSupPerform(receiver, selector, arguments, count, kPerformFlags, environmentId,
                       OOP_ILLEGAL);
}

TWK_EXPORT OopType TwkPerformNoDebug(OopType receiver, const char *selector,
                                     const OopType *arguments, int32_t count, int32_t flags) {
  return TwkSupPerform(receiver, selector, arguments, count, flags, 0, OOP_NIL);
}

TWK_EXPORT OopType TwkPerformNoDebug_(OopType receiver, const char *selector,
                                      const OopType *arguments, int32_t count, int32_t flags,
                                      uint16_t environmentId) {
  return TwkSupPerform(receiver, selector, arguments, count, flags, environmentId, OOP_NIL);
}

TWK_EXPORT OopType TwkPerformSymDbg(OopType receiver, OopType selector, const OopType *arguments,
                                    int32_t count, int32_t flags) {
  return TwkSupPerformSym(receiver, selector, arguments, count, flags, 0, OOP_NIL);
}

TWK_EXPORT OopType TwkPerformSymDbg_(OopType receiver, OopType selector, const OopType *arguments,
                                     int32_t count, int32_t flags, uint16_t environmentId) {
  return TwkSupPerformSym(receiver, selector, arguments, count, flags, environmentId, OOP_NIL);
}

TWK_EXPORT int64_t TwkPerformFetchBytes(OopType receiver, const char *selector,
                                        const OopType *arguments, int32_t count, uint8_t *buffer,
                                        int64_t max) {
  int64_t result = -1;
  // A null buffer or a non-positive max becomes capacity 0 before sending, so the reply is
  // assembled into no room. For example, max -3 is sent as 0. The result stays -1 unless
  // AssembleByteArray runs.
  const int64_t capacity = buffer != nullptr && max > 0 ? max : 0;
  TwkSupObjCall(kPerformFetchBytes, [&](PlxSession *s) {
    sendMessage(s, receiver, selector, arguments, count);
    rpcSendI64(s, capacity);
    rpcSendInt(s, kPerformFlags);
    PlxFinishCmd(s);
    result = AssembleByteArray(s, buffer, capacity);
  });
  return result;
}

TWK_EXPORT int32_t TwkPerformFetchOops(OopType receiver, const char *selector,
                                       const OopType *arguments, int32_t count, OopType *buffer,
                                       int32_t max) {
  int32_t result = -1;
  // The same capacity rule as for bytes, but sent as a 32-bit int rather than through rpcSendI64,
  // and the assembled count is narrowed to int32_t.
  const int32_t capacity = buffer != nullptr && max > 0 ? max : 0;
  TwkSupObjCall(kPerformFetchOops, [&](PlxSession *s) {
    sendMessage(s, receiver, selector, arguments, count);
    rpcSendInt(s, capacity);
    rpcSendInt(s, kPerformFlags);
    PlxFinishCmd(s);
    result = static_cast<int32_t>(AssembleI64Array(s, buffer, capacity, PlxArg::OOP_ARRAY));
  });
  return result;
}

TWK_EXPORT OopType TwkStep(OopType process, int32_t level) {
  return step(process, level);
}

TWK_EXPORT OopType TwkStep_(OopType process, int32_t level, BoolType flag) {
  // With the flag set, level 3 is sent as 3 | 2^32; without it, simply as 3.
  return step(process, flag ? (int64_t{level} | kStepFlagBit) : int64_t{level});
}

TWK_EXPORT int64_t TwkProcessDeferredUpdates_(void) {
  // Uses fixed receiver and selector references with no arguments and plain perform flags.
  const OopType answer = TwkSupPerformSym(kDeferredUpdatesReceiver, kDeferredUpdatesSelector,
                                          nullptr, 0, kPerformFlags, 0, OOP_NIL);
  // A nil answer is reported as 0; any other answer is converted with TwkOopToI64.
  return answer == OOP_NIL ? 0 : TwkOopToI64(answer);
}

}  // extern "C"
