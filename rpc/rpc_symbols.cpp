// Symbol lists and dictionaries held by the session process.  The exports
// with a text key make the key object first (request 90), use it and
// release it (request 54), so that it does not stay in the export set.
//
// A key that could not be made (OOP_ILLEGAL) is never used: a lookup or a
// store under OOP_ILLEGAL would reach the dictionary with a reference that
// names nothing, and a store would leave an entry nobody can find again.
//
// The key is released also when its use fails: the use runs with the
// application's error jump held back, the release follows, and only then
// does the failure go on to the application, with the use's record.
#include <cstring>

#include "rpc_error.h"
#include "rpc_messages.h"
#include "rpc_obj_call.h"
#include "rpc_session_table.h"
#include "twk_object.h"
#include "twk_oop.h"
#include "twk_symbols.h"

namespace {

enum : int {
  kResolveSym = 91,
  kResolveSymObj = 92,
  kSymDictAtPut = 96,
  kSymDictAt = 97,
  kResolveSymbolToAssoc = 189,
};

constexpr int32_t kPerformFlags = 1;
// The selector Symbol at:put: (the key and the value as its arguments).
constexpr OopType kAtPutSelector = 227585;

OopType twoOops(int code, OopType first, OopType second) {
  OopType result = OOP_ILLEGAL;
  TwkSupObjCall(code, [&](PlxSession *s) {
    rpcSendOop(s, first);
    rpcSendOop(s, second);
    PlxFinishCmd(s);
    result = PlxReadOop(s);
  });
  return result;
}

void presetLookup(OopType *value, OopType *association) {
  if (value != nullptr) *value = OOP_ILLEGAL;
  if (association != nullptr) *association = OOP_ILLEGAL;
}

void symDictAt(OopType dict, OopType key, OopType *value, OopType *association) {
  presetLookup(value, association);
  TwkSupObjCall(kSymDictAt, [&](PlxSession *s) {
    rpcSendOop(s, dict);
    rpcSendOop(s, key);
    PlxFinishCmd(s);
    const OopType v = PlxReadOop(s);
    const OopType a = PlxReadOop(s);
    if (value != nullptr) *value = v;
    if (association != nullptr) *association = a;
  });
}

void symDictAtPut(OopType dict, OopType key, OopType value) {
  TwkSupObjCall(kSymDictAtPut, [&](PlxSession *s) {
    rpcSendOop(s, dict);
    rpcSendOop(s, key);
    rpcSendOop(s, value);
    rpcReadResultOnly(s);
  });
}

OopType strKeyAt(OopType dict, OopType key) {
  return TwkSupPerform(dict, "at:", &key, 1, kPerformFlags, 0, OOP_ILLEGAL);
}

void strKeyAtPut(OopType dict, OopType key, OopType value) {
  const OopType args[2] = {key, value};
  TwkSupPerformSym(dict, kAtPutSelector, args, 2, kPerformFlags, 0, OOP_NIL);
}

// Whether the calls since the flag was last cleared left an error behind.
bool takeErrorPending() {
  TwkCallContext *ctx = TwkSupContext();
  const bool pending = (ctx->flags & TWK_CTX_ERROR_PENDING) != 0;
  ctx->flags &= ~TWK_CTX_ERROR_PENDING;
  return pending;
}

// Runs use with the key, then releases the key whatever use did.  Answers
// whether the caller must take the error jump: use failed (its record is
// put back over whatever the release left) or, use having succeeded, the
// release failed.  Takes no jump itself.
template <typename F>
bool useThenRelease(OopType key, F &&use) {
  const int id = TwkSupCurrentId();
  const int jumpWas = TwkSupTakeErrJumpEnabled();
  (void)takeErrorPending();
  use();
  const bool failed = takeErrorPending();
  TwkErrorSType kept;
  if (failed) memcpy(&kept, &TwkSupCurrentSlot()->error, sizeof kept);
  bool releaseFailed = false;
  // A session that died with the failure holds no key any more.
  if (TwkSupCurrentId() == id) {
    TwkReleaseOops(&key, 1);
    releaseFailed = takeErrorPending();
  }
  TwkSupSetErrJumpEnabled(jumpWas);
  if (failed) memcpy(&TwkSupCurrentSlot()->error, &kept, sizeof kept);
  return failed || releaseFailed;
}

}  // namespace

extern "C" {

TWK_EXPORT OopType TwkResolveSymbol(const char *name, OopType symbolList) {
  OopType result = OOP_ILLEGAL;
  const int64_t length = name != nullptr ? static_cast<int64_t>(strlen(name)) : 0;
  TwkSupObjCall(kResolveSym, [&](PlxSession *s) {
    rpcSendOop(s, symbolList);
    rpcSendBytes(s, name, length);
    PlxFinishCmd(s);
    result = PlxReadOop(s);
  });
  return result;
}

TWK_EXPORT OopType TwkResolveSymbolObj(OopType symbol, OopType symbolList) {
  return twoOops(kResolveSymObj, symbol, symbolList);
}

TWK_EXPORT OopType TwkResolveSymbolToAssoc(OopType symbol, OopType symbolList) {
  return twoOops(kResolveSymbolToAssoc, symbol, symbolList);
}

TWK_EXPORT void TwkSymDictAt(OopType dict, const char *key, OopType *value, OopType *association) {
  presetLookup(value, association);
  const OopType keyObj = TwkNewCharObj(TWK_CLASS_SYMBOL, key);
  if (keyObj == OOP_ILLEGAL) return;
  if (useThenRelease(keyObj, [&] { symDictAt(dict, keyObj, value, association); })) {
    TwkSupJumpToErrJump();
  }
}

TWK_EXPORT void TwkSymDictAtObj(OopType dict, OopType key, OopType *value, OopType *association) {
  symDictAt(dict, key, value, association);
}

TWK_EXPORT void TwkSymDictAtPut(OopType dict, const char *key, OopType value) {
  const OopType keyObj = TwkNewCharObj(TWK_CLASS_SYMBOL, key);
  if (keyObj == OOP_ILLEGAL) return;
  if (useThenRelease(keyObj, [&] { symDictAtPut(dict, keyObj, value); })) TwkSupJumpToErrJump();
}

TWK_EXPORT void TwkSymDictAtObjPut(OopType dict, OopType key, OopType value) {
  symDictAtPut(dict, key, value);
}

TWK_EXPORT void TwkStrKeyValueDictAt(OopType dict, const char *key, OopType *value) {
  if (value != nullptr) *value = OOP_ILLEGAL;
  const OopType keyObj = TwkNewCharObj(TWK_CLASS_STRING, key);
  if (keyObj == OOP_ILLEGAL) return;
  const bool failed = useThenRelease(keyObj, [&] {
    const OopType found = strKeyAt(dict, keyObj);
    if (value != nullptr) *value = found;
  });
  if (failed) TwkSupJumpToErrJump();
}

TWK_EXPORT OopType TwkStrKeyValueDictAtObj(OopType dict, OopType key, OopType *value) {
  const OopType found = strKeyAt(dict, key);
  if (value != nullptr) *value = found;
  return found;
}

TWK_EXPORT void TwkStrKeyValueDictAtPut(OopType dict, const char *key, OopType value) {
  const OopType keyObj = TwkNewCharObj(TWK_CLASS_STRING, key);
  if (keyObj == OOP_ILLEGAL) return;
  if (useThenRelease(keyObj, [&] { strKeyAtPut(dict, keyObj, value); })) TwkSupJumpToErrJump();
}

TWK_EXPORT void TwkStrKeyValueDictAtObjPut(OopType dict, OopType key, OopType value) {
  strKeyAtPut(dict, key, value);
}

}  // extern "C"
