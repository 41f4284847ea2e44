// Transactions, suspended processes, methods of a class and the session's
// error settings: one request each, none answered locally.
#include "rpc_obj_call.h"
#include "twk_messages.h"

namespace {

// Request codes handed to TwkSupObjCall; each export in this file sends exactly one of them and
// reads that request's reply.
enum : int {
  kAbort = 1,
  kClearStack = 7,
  kCommit = 8,
  kEnableSignaledErrors = 109,
  kBegin = 111,
  kClassRemoveAllMethods = 125,
  kProtectMethods = 126,
  kContinueDbg = 127,
  kDisassemble = 129,
  kGetClearAllTempsCount = 133,
};

// The flags of a plain continue; OOP_ILLEGAL stands for "no replacement"
// and "no error" in request 127.
constexpr int32_t kContinueFlags = 1;

// Shared body of the requests whose one argument is an object and whose reply carries no value:
// clearing a process's stack and disassembling a method.
void oopOnly(int code, OopType obj) {
  TwkSupObjCall(code, [&](PlxSession *s) {
    rpcSendOop(s, obj);
    rpcReadResultOnly(s);
  });
}

// Sends the process, the replacement, the flags and then an error slot that always holds one item:
// the whole error record when one is given, OOP_ILLEGAL otherwise.
OopType continueWith(OopType process, OopType replacement, int32_t flags,
                     const TwkErrorSType *error) {
  OopType result = OOP_NIL;
  TwkSupObjCall(kContinueDbg, [&](PlxSession *s) {
    rpcSendOop(s, process);
    rpcSendOop(s, replacement);
    rpcSendInt(s, flags);
    if (error != nullptr) {
      PlxSendErr(s, error);
    } else {
      rpcSendOop(s, OOP_ILLEGAL);
    }
    // Requests that answer a value finish the command here and then read that value; those without
    // one use rpcReadResultOnly instead.
    PlxFinishCmd(s);
    result = PlxReadOop(s);
  });
  return result;
}

}  // namespace

extern "C" {

TWK_EXPORT void TwkAbort(void) {
  TwkSupObjCall(kAbort, [&](PlxSession *s) {
    // Abort and commit each send a single integer 0 before their reply.
    rpcSendInt(s, 0);
    rpcReadResultOnly(s);
  });
}

TWK_EXPORT void TwkBegin(void) {
  TwkSupObjCall(kBegin, [&](PlxSession *s) { rpcReadResultOnly(s); });
}

TWK_EXPORT BoolType TwkCommit(void) {
  // Stays 0 (false) unless the reply's boolean is read.
  BoolType result = 0;
  TwkSupObjCall(kCommit, [&](PlxSession *s) {
    rpcSendInt(s, 0);
    PlxFinishCmd(s);
    result = PlxReadBool(s);
  });
  return result;
}

TWK_EXPORT OopType TwkContinue(OopType process) {
  // A plain continue: no replacement, no error and kContinueFlags, through the same request as
  // TwkContinueWith.
  return continueWith(process, OOP_ILLEGAL, kContinueFlags, nullptr);
}

TWK_EXPORT OopType TwkContinueWith(OopType process, OopType replacement, int32_t flags,
                                   const TwkErrorSType *error) {
  return continueWith(process, replacement, flags, error);
}

TWK_EXPORT void TwkClearStack(OopType process) {
  oopOnly(kClearStack, process);
}

TWK_EXPORT void TwkDisassemble(OopType method) {
  oopOnly(kDisassemble, method);
}

TWK_EXPORT void TwkClassRemoveAllMethods_(OopType cls, uint16_t environmentId) {
  TwkSupObjCall(kClassRemoveAllMethods, [&](PlxSession *s) {
    rpcSendOop(s, cls);
    rpcSendUInt(s, environmentId);
    rpcReadResultOnly(s);
  });
}

TWK_EXPORT void TwkClassRemoveAllMethods(OopType cls) {
  // Removes methods in environment 0.
  TwkClassRemoveAllMethods_(cls, 0);
}

TWK_EXPORT void TwkProtectMethods(BoolType mode) {
  TwkSupObjCall(kProtectMethods, [&](PlxSession *s) {
    rpcSendBool(s, mode);
    rpcReadResultOnly(s);
  });
}

// Answers the boolean carried by the reply, or 0 when it was never read.
TWK_EXPORT BoolType TwkEnableSignaledErrors(BoolType mode) {
  BoolType result = 0;
  TwkSupObjCall(kEnableSignaledErrors, [&](PlxSession *s) {
    rpcSendBool(s, mode);
    PlxFinishCmd(s);
    result = PlxReadBool(s);
  });
  return result;
}

TWK_EXPORT int32_t TwkGetClearAllTempsCount(void) {
  int32_t result = 0;
  TwkSupObjCall(kGetClearAllTempsCount, [&](PlxSession *s) {
    PlxFinishCmd(s);
    result = PlxReadInt(s);
  });
  return result;
}

}  // extern "C"
