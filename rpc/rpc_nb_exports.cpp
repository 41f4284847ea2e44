// The TwkNb call exports: each fills in its defaults, checks what the
// session process cannot check for it, and starts its request.  The reply
// is collected by the polls (rpc_nb_end.cpp).
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "err_num.h"
#include "rpc_call_frame.h"
#include "rpc_error.h"
#include "rpc_nb.h"
#include "trav_buf_bound.h"
#include "twk_execute.h"
#include "twk_nb.h"

namespace {

constexpr int kDefaultFlags = 17;
constexpr int kStepFlags = 49;
constexpr const char *kStepSelector = "_vantorStepOverInFrame:";

// word turns a pointer into the request word that compose turns back with RpcWordPtr. num keeps a
// negative value's bits, so -1 becomes all ones.
uint64_t word(const void *p) {
  return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p));
}
uint64_t num(int64_t v) {
  return static_cast<uint64_t>(v);
}

// The traversal arguments of a request without its own record: no result
// yet and no retrieval flags.
TwkClampedTravArgsSType clampedArgs(OopType clampSpec, TwkTravBufType *buffer, int level) {
  // The record is returned by value into the caller's local. The address the caller sends stays
  // valid only until that caller returns.
  TwkClampedTravArgsSType args;
  args.clampSpec = clampSpec;
  args.resultOop = OOP_NIL;
  args.travBuff = buffer;
  args.level = level;
  args.retrievalFlags = 0;
  return args;
}

// The traversal buffer a reply fills: at least 2,048 bytes and a multiple
// of 8, else 2217 and nothing is sent.
bool badTravBuf(TwkTravBufType *buf) {
  // Accepts only a non-null buffer whose size is at least 2048 bytes and a multiple of 8: 2048 and
  // 4096 pass, 2040 is too small, and 2052 is not a multiple of 8. An accepted buffer is emptied,
  // and a true result tells the caller to stop.
  if (buf != nullptr && buf->allocatedBytes >= 2048 && buf->allocatedBytes % 8 == 0) {
    buf->usedBytes = 0;
    return false;
  }
  TwkSupRaiseError(TWK_ERR_TRAV_BUF_ILLEGAL, nullptr);
  return true;
}

// A buffer sent to be stored must hold the bytes it claims to use: else
// 2217 and nothing is sent.
bool overrunTravBuf(const TwkTravBufType *buf) {
  // A true result, after the error has been raised with kTravBufOverrunText, tells the caller to
  // stop before the buffer is sent.
  if (!TwkTravBufOverrun(buf)) return false;
  TwkSupRaiseError(TWK_ERR_TRAV_BUF_ILLEGAL, kTravBufOverrunText);
  return true;
}

// A record or buffer that is missing altogether: 2217, and nothing is sent
// (the request would be written from it, or its reply into it).
bool missingRecord(const void *record) {
  if (record != nullptr) return false;
  TwkSupRaiseError(TWK_ERR_TRAV_BUF_ILLEGAL, nullptr);
  return true;
}

// The store-then-traverse records: both present, and a traversal buffer to
// receive the reply.
bool missingStoreTravArgs(const TwkStoreTravDoArgsSType *args,
                          const TwkClampedTravArgsSType *travArgs) {
  // A null record of either kind is passed on as a null buffer, so both cases raise the same error
  // as a missing traversal buffer. The store buffer is checked separately, by overrunTravBuf.
  return missingRecord(args != nullptr && travArgs != nullptr ? travArgs->travBuff : nullptr);
}

// nbCall reads the list's words through a.begin(), and the list's length becomes the arity that
// arityOf checks. The array lives until call returns, after the request has been composed.
void call(int code, int kind, std::initializer_list<uint64_t> a) {
  nbCall(code, kind, static_cast<int>(a.size()), a.begin());
}

void executeObj(const char *name, OopType source, OopType context, OopType symbolList, int flags,
                uint16_t environment) {
  if (nbRefuseLinked(name)) return;
  // The five words must match compose's case 98, which sends a[0] to a[2] as objects, then the
  // flags and the environment.
  call(98, RPC_NB_OOP, {source, context, symbolList, num(flags), environment});
}

void executeStr(const char *name, const void *source, int64_t length, OopType sourceClass,
                OopType context, OopType symbolList, int flags, uint16_t environment) {
  if (nbRefuseLinked(name)) return;
  // No source is an empty one, as for the blocking call.
  if (source == nullptr) length = 0;
  // Seven words for case 13, where compose sends a[1] as the size and then that many bytes from
  // a[0]. The zeroed length keeps a null source to zero bytes.
  call(13, RPC_NB_OOP,
       {word(source), num(length), sourceClass, context, symbolList, num(flags), environment});
}

void executeText(const char *name, const char *source, OopType context, OopType symbolList,
                 int flags, uint16_t environment) {
  // The length excludes the terminator and is 0 for a null source; TWK_STRING_CLASS goes in as the
  // class word.
  const int64_t length = source != nullptr ? static_cast<int64_t>(strlen(source)) : 0;
  executeStr(name, source, length, TWK_STRING_CLASS, context, symbolList, flags, environment);
}

void executeTrav(const char *name, const char *source, OopType context, OopType symbolList,
                 TwkClampedTravArgsSType *args, uint16_t environment) {
  if (nbRefuseLinked(name)) return;
  // A null record is checked as a null buffer, so both fail badTravBuf before anything is sent.
  if (badTravBuf(args != nullptr ? args->travBuff : nullptr)) return;
  // The record's address is the fourth word; compose keeps it in words[0] and takes the buffer
  // from it.
  call(122, RPC_NB_VOID, {word(source), context, symbolList, word(args), environment});
}

void perform(const char *name, OopType receiver, const char *selector, const OopType *args,
             int numArgs, int flags, uint16_t environment) {
  if (nbRefuseLinked(name)) return;
  // No arguments is an empty array, as for the blocking call.
  if (args == nullptr) numArgs = 0;
  call(77, RPC_NB_OOP, {receiver, word(selector), word(args), num(numArgs), num(flags),
                        environment});
}

void performTrav(const char *name, OopType receiver, const char *selector, const OopType *args,
                 int numArgs, TwkClampedTravArgsSType *travArgs, uint16_t environment,
                 bool ownArgs) {
  if (nbRefuseLinked(name)) return;
  if (badTravBuf(travArgs != nullptr ? travArgs->travBuff : nullptr)) return;
  if (args == nullptr) numArgs = 0;
  // The seventh word always carries kDefaultFlags, whatever the caller passes.
  call(120, RPC_NB_VOID, {receiver, word(selector), word(args), num(numArgs), word(travArgs),
                          environment, num(kDefaultFlags)});
  // A record made here is gone when the export returns: the reply's object
  // then goes nowhere.
  TwkSessionSlot *slot = TwkSupCurrentSlot();
  // The test on 120 leaves the slot alone if nbCall stopped before recording this call. The
  // clearing comes only after the request has been composed, which needed the record.
  if (!ownArgs && slot->opcodeInProgress == 120) slot->nbArea.words[0] = 0;
}

void traverse(const char *name, OopType clampSpec, const OopType *objects, int numObjects,
              TwkTravBufType *buffer, int level) {
  if (nbRefuseLinked(name)) return;
  if (badTravBuf(buffer)) return;
  if (objects == nullptr) numObjects = 0;
  TwkClampedTravArgsSType args = clampedArgs(clampSpec, buffer, level);
  // The record is a local, so its address is valid while call runs, which is when compose reads
  // it. words[0] is cleared afterwards for the same reason as in performTrav.
  call(119, RPC_NB_VOID, {word(objects), num(numObjects), word(&args)});
  TwkSessionSlot *slot = TwkSupCurrentSlot();
  if (slot->opcodeInProgress == 119) slot->nbArea.words[0] = 0;
}

void step(OopType process, int level, int flag) {
  if (nbRefuseLinked(flag >= 0 ? "TwkNbStep_" : "TwkNbStep")) return;
  // The level is widened to 64 bits, and a positive flag adds 2^32 before the SmallInteger
  // encoding. Level 3 gives 3*8+2 = 26 without the flag and (3 + 4294967296)*8+2 = 34359738394
  // with it.
  int64_t value = level;
  if (flag > 0) value += int64_t{1} << 32;
  const OopType argument = static_cast<OopType>(value * 8 + 2);  // a SmallInteger
  // The single argument is a local word passed as a one-element array, read while call composes
  // the request. TwkNbStep passes flag -1 and TwkNbStep_ 0 or 1, which picks the name used in any
  // error.
  call(77, RPC_NB_OOP, {process, word(kStepSelector), word(&argument), 1, kStepFlags, 0});
}

}  // namespace

// A linked session has no process to send to.
bool nbRefuseLinked(const char *name) {
  // A remote context passes. Any other raises TWK_ERR_NOT_SUPPORTED naming the export, with the
  // text cut to 127 characters by snprintf, and returns true so the export sends nothing.
  if (TwkSupContext()->flags & TWK_CTX_REMOTE) return false;
  char text[128];
  snprintf(text, sizeof text, "%s not supported in linked twk session", name);
  TwkSupRaiseError(TWK_ERR_NOT_SUPPORTED, text);
  return true;
}

extern "C" {

TWK_EXPORT void TwkNbAbort(void) {
  if (nbRefuseLinked("TwkNbAbort")) return;
  // compose's case 1 sends the single word 16 as an int; TwkNbCommit sends the same word under
  // code 8.
  call(1, RPC_NB_VOID, {16});
}

TWK_EXPORT void TwkNbBegin(void) {
  if (nbRefuseLinked("TwkNbBegin")) return;
  call(111, RPC_NB_VOID, {});
}

TWK_EXPORT void TwkNbCommit(void) {
  if (nbRefuseLinked("TwkNbCommit")) return;
  call(8, RPC_NB_VOID, {16});
}

TWK_EXPORT void TwkNbContinueWith(OopType process, OopType replaceTopOfStack, int flags,
                                  const TwkErrorSType *continueWithError) {
  if (nbRefuseLinked("TwkNbContinueWith")) return;
  call(127, RPC_NB_OOP, {process, replaceTopOfStack, num(flags), word(continueWithError)});
}

TWK_EXPORT void TwkNbContinue(OopType process) {
  if (nbRefuseLinked("TwkNbContinue")) return;
  // Same request as TwkNbContinueWith, with OOP_ILLEGAL as the top of stack, kDefaultFlags, and a
  // zero error word.
  call(127, RPC_NB_OOP, {process, OOP_ILLEGAL, num(kDefaultFlags), 0});
}

TWK_EXPORT void TwkNbExecute(OopType sourceObject, OopType symbolList) {
  executeObj("TwkNbExecute", sourceObject, OOP_ILLEGAL, symbolList, kDefaultFlags, 0);
}

TWK_EXPORT void TwkNbExecute_(OopType sourceObject, OopType symbolList, uint16_t environmentId) {
  executeObj("TwkNbExecute_", sourceObject, OOP_ILLEGAL, symbolList, kDefaultFlags,
             environmentId);
}

TWK_EXPORT void TwkNbExecuteDbg(OopType sourceObject, OopType symbolList, int flags) {
  executeObj("TwkNbExecuteDbg", sourceObject, OOP_ILLEGAL, symbolList, flags, 0);
}

TWK_EXPORT void TwkNbExecuteDbg_(OopType sourceObject, OopType symbolList, int flags,
                                 uint16_t environmentId) {
  executeObj("TwkNbExecuteDbg_", sourceObject, OOP_ILLEGAL, symbolList, flags, environmentId);
}

TWK_EXPORT void TwkNbExecuteFromContextDbg_(OopType sourceObject, OopType contextObject,
                                            OopType symbolList, int flags,
                                            uint16_t environmentId) {
  executeObj("TwkNbExecuteFromContextDbg_", sourceObject, contextObject, symbolList, flags,
             environmentId);
}

TWK_EXPORT void TwkNbExecuteStr(const char *source, OopType symbolList) {
  executeText("TwkNbExecuteStr", source, OOP_ILLEGAL, symbolList, kDefaultFlags, 0);
}

TWK_EXPORT void TwkNbExecuteStr_(const char *source, OopType symbolList, uint16_t environmentId) {
  executeText("TwkNbExecuteStr_", source, OOP_ILLEGAL, symbolList, kDefaultFlags, environmentId);
}

TWK_EXPORT void TwkNbExecuteStrDbg(const char *source, OopType symbolList, int flags) {
  executeText("TwkNbExecuteStrDbg", source, OOP_ILLEGAL, symbolList, flags, 0);
}

TWK_EXPORT void TwkNbExecuteStrDbg_(const char *source, OopType symbolList, int flags,
                                    uint16_t environmentId) {
  executeText("TwkNbExecuteStrDbg_", source, OOP_ILLEGAL, symbolList, flags, environmentId);
}

TWK_EXPORT void TwkNbExecuteStrFromContext(const char *source, OopType contextObject,
                                           OopType symbolList) {
  executeText("TwkNbExecuteStrFromContext", source, contextObject, symbolList, kDefaultFlags, 0);
}

TWK_EXPORT void TwkNbExecuteStrFromContext_(const char *source, OopType contextObject,
                                            OopType symbolList, uint16_t environmentId) {
  executeText("TwkNbExecuteStrFromContext_", source, contextObject, symbolList, kDefaultFlags,
              environmentId);
}

TWK_EXPORT void TwkNbExecuteStrFromContextDbg(const void *source, int64_t sourceSize,
                                              OopType sourceClass, OopType contextObject,
                                              OopType symbolList, int flags) {
  executeStr("TwkNbExecuteStrFromContextDbg", source, sourceSize, sourceClass, contextObject,
             symbolList, flags, 0);
}

TWK_EXPORT void TwkNbExecuteStrFromContextDbg_(const void *source, int64_t sourceSize,
                                               OopType sourceClass, OopType contextObject,
                                               OopType symbolList, int flags,
                                               uint16_t environmentId) {
  executeStr("TwkNbExecuteStrFromContextDbg_", source, sourceSize, sourceClass, contextObject,
             symbolList, flags, environmentId);
}

// No linked-session test: the request is sent whatever the session.
TWK_EXPORT void TwkNbExecuteStrFetchBytes(const char *source, int64_t sourceSize,
                                          OopType sourceClass, OopType contextObject,
                                          OopType symbolList, void *result,
                                          int64_t maxResultSize) {
  // A size of -1 asks for strlen of the source, so "abc" gives 3. Any other size is taken as
  // given.
  if (sourceSize == -1) sourceSize = source != nullptr ? static_cast<int64_t>(strlen(source)) : 0;
  // No source is an empty one; no result buffer has no room.
  if (source == nullptr) sourceSize = 0;
  // No result buffer means a limit of 0, which is both sent and kept as the slot's limit.
  if (result == nullptr) maxResultSize = 0;
  call(185, RPC_NB_BYTES, {word(source), num(sourceSize), sourceClass, contextObject, symbolList,
                           word(result), num(maxResultSize)});
}

TWK_EXPORT void TwkNbExecuteStrTrav(const char *source, OopType contextObject, OopType symbolList,
                                    TwkClampedTravArgsSType *args) {
  executeTrav("TwkNbExecuteStrTrav", source, contextObject, symbolList, args, 0);
}

TWK_EXPORT void TwkNbExecuteStrTrav_(const char *source, OopType contextObject,
                                     OopType symbolList, TwkClampedTravArgsSType *args,
                                     uint16_t environmentId) {
  executeTrav("TwkNbExecuteStrTrav_", source, contextObject, symbolList, args, environmentId);
}

TWK_EXPORT void TwkNbMoreTraversal(TwkTravBufType *travBuff) {
  if (nbRefuseLinked("TwkNbMoreTraversal")) return;
  if (badTravBuf(travBuff)) return;
  // RPC_NB_MORE_TRAV makes the polls answer with a 32-bit 1 once the call is over. compose keeps
  // the buffer in words[2].
  call(38, RPC_NB_MORE_TRAV, {word(travBuff)});
}

TWK_EXPORT void TwkNbClampedTrav(const OopType *objects, int numObjects,
                                 TwkClampedTravArgsSType *args) {
  if (nbRefuseLinked("TwkNbClampedTrav")) return;
  if (badTravBuf(args != nullptr ? args->travBuff : nullptr)) return;
  if (objects == nullptr) numObjects = 0;
  // args is non-null here, since a null record fails badTravBuf above. The caller's own record is
  // sent, so words[0] keeps pointing at it.
  args->isRestart = 0;
  call(119, RPC_NB_VOID, {word(objects), num(numObjects), word(args)});
}

TWK_EXPORT void TwkNbClampedTraverseObjs(OopType clampSpec, const OopType *objects,
                                         int numObjects, TwkTravBufType *travBuff, int level) {
  traverse("TwkNbClampedTraverseObjs", clampSpec, objects, numObjects, travBuff, level);
}

TWK_EXPORT void TwkNbTraverseObjs(const OopType *objects, int numObjects,
                                  TwkTravBufType *travBuff, int level) {
  traverse("TwkNbTraverseObjs", OOP_NIL, objects, numObjects, travBuff, level);
}

TWK_EXPORT void TwkNbPerform(OopType receiver, const char *selector, const OopType *args,
                             int numArgs) {
  perform("TwkNbPerform", receiver, selector, args, numArgs, kDefaultFlags, 0);
}

TWK_EXPORT void TwkNbPerform_(OopType receiver, const char *selector, const OopType *args,
                              int numArgs, uint16_t environmentId) {
  perform("TwkNbPerform_", receiver, selector, args, numArgs, kDefaultFlags, environmentId);
}

TWK_EXPORT void TwkNbPerformNoDebug(OopType receiver, const char *selector, const OopType *args,
                                    int numArgs, int flags) {
  perform("TwkNbPerformNoDebug", receiver, selector, args, numArgs, flags, 0);
}

TWK_EXPORT void TwkNbPerformNoDebug_(OopType receiver, const char *selector, const OopType *args,
                                     int numArgs, int flags, uint16_t environmentId) {
  perform("TwkNbPerformNoDebug_", receiver, selector, args, numArgs, flags, environmentId);
}

// No linked-session test: the request is sent whatever the session.
TWK_EXPORT void TwkNbPerformFetchBytes(OopType receiver, const char *selector,
                                       const OopType *args, int numArgs, void *result,
                                       int64_t maxResultSize) {
  if (args == nullptr) numArgs = 0;
  if (result == nullptr) maxResultSize = 0;
  // Six words for case 188. compose keeps word(result) in words[2] and the limit in the slot's
  // word, and sends the limit.
  call(188, RPC_NB_BYTES, {receiver, word(selector), word(args), num(numArgs), word(result),
                           num(maxResultSize)});
}

TWK_EXPORT void TwkNbPerformTrav(OopType receiver, const char *selector, const OopType *args,
                                 int numArgs, TwkClampedTravArgsSType *travArgs) {
  performTrav("TwkNbPerformTrav", receiver, selector, args, numArgs, travArgs, 0, true);
}

TWK_EXPORT void TwkNbPerformTrav_(OopType receiver, const char *selector, const OopType *args,
                                  int numArgs, TwkClampedTravArgsSType *travArgs,
                                  uint16_t environmentId) {
  performTrav("TwkNbPerformTrav_", receiver, selector, args, numArgs, travArgs, environmentId,
              true);
}

TWK_EXPORT void TwkNbPerformTraverse(OopType receiver, const char *selector, const OopType *args,
                                     int numArgs, TwkTravBufType *travBuff, int level) {
  // travArgs is a stack record, so performTrav is told, through ownArgs false, to clear words[0]
  // once the request is composed.
  TwkClampedTravArgsSType travArgs = clampedArgs(OOP_NIL, travBuff, level);
  performTrav("TwkNbPerformTraverse", receiver, selector, args, numArgs, &travArgs, 0, false);
}

TWK_EXPORT void TwkNbPerformTraverse_(OopType receiver, const char *selector,
                                      const OopType *args, int numArgs, TwkTravBufType *travBuff,
                                      int level, uint16_t environmentId) {
  TwkClampedTravArgsSType travArgs = clampedArgs(OOP_NIL, travBuff, level);
  performTrav("TwkNbPerformTraverse_", receiver, selector, args, numArgs, &travArgs,
              environmentId, false);
}

TWK_EXPORT void TwkNbStep(OopType process, int level) {
  step(process, level, -1);
}

TWK_EXPORT void TwkNbStep_(OopType process, int level, int flag) {
  step(process, level, flag != 0 ? 1 : 0);
}

TWK_EXPORT void TwkNbStoreTrav(TwkTravBufType *travBuff, int flag) {
  // The tests run in this order so that overrunTravBuf never sees a null buffer and a linked
  // session is refused before any record is looked at.
  if (nbRefuseLinked("TwkNbStoreTrav") || missingRecord(travBuff) || overrunTravBuf(travBuff)) {
    return;
  }
  call(79, RPC_NB_VOID, {word(travBuff), num(flag)});
}

TWK_EXPORT void TwkNbStoreTravDo_(TwkStoreTravDoArgsSType *args) {
  // missingRecord runs before args->storeBuffer is read, so a null record is never dereferenced.
  if (nbRefuseLinked("TwkNbStoreTravDo_") || missingRecord(args) ||
      overrunTravBuf(args->storeBuffer)) {
    return;
  }
  args->completed = 0;
  call(132, RPC_NB_OOP, {word(args)});
}

TWK_EXPORT void TwkNbStoreTravDoTrav_(TwkStoreTravDoArgsSType *args,
                                      TwkClampedTravArgsSType *travArgs) {
  if (nbRefuseLinked("TwkNbStoreTravDoTrav_") || missingStoreTravArgs(args, travArgs) ||
      overrunTravBuf(args->storeBuffer)) {
    return;
  }
  call(166, RPC_NB_VOID, {word(args), word(travArgs)});
}

// No linked-session test: the request is sent whatever the session.
TWK_EXPORT void TwkNbStoreTravDoTravRefs_(const OopType *oldObjects, int numOld,
                                          const OopType *newObjects, int numNew,
                                          TwkStoreTravDoArgsSType *args,
                                          TwkClampedTravArgsSType *travArgs) {
  // missingStoreTravArgs ensures both records exist before args->storeBuffer and
  // travArgs->travBuff are read below.
  if (missingStoreTravArgs(args, travArgs) || overrunTravBuf(args->storeBuffer)) return;
  if (oldObjects == nullptr) numOld = 0;
  if (newObjects == nullptr) numNew = 0;
  // A traversal buffer that is also the store buffer keeps its used bytes, which the request still
  // has to carry; a separate buffer is emptied for the reply.
  if (travArgs->travBuff != args->storeBuffer) travArgs->travBuff->usedBytes = 0;
  travArgs->isRestart = 0;
  args->alteredCapacity = 0;
  // Bits 0x1 and 0x2 are cleared and 0x10 is set, with the rest kept, so flags 0x7 become 0x14.
  travArgs->retrievalFlags = (travArgs->retrievalFlags & ~0x3) | 0x10;
  call(172, RPC_NB_VOID, {word(oldObjects), num(numOld), word(newObjects), num(numNew),
                          word(args), word(travArgs)});
}

}  // extern "C"
