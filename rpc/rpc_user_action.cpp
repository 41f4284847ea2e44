// The user-action registry: copies of the registered records in a record
// set keyed by name.  It is made at the first initialisation and never
// emptied, so that actions registered before a shut-down are still there
// after the next initialisation.
#include <cstring>

#include "err_num.h"
#include "hash_set.h"
#include "pearson_hash.h"
#include "plx_transport.h"
#include "plx_wire.h"
#include "rpc_call_frame.h"
#include "rpc_error.h"
#include "rpc_init.h"
#include "rpc_session_table.h"
#include "rpc_user_action.h"
#include "rpc_user_action_cache.h"
#include "utl_string.h"

namespace {

// The registry is made at most once and is never emptied; every accessor checks gRegistryMade
// first, because HashSetInit may have failed.
HashSet gRegistry;
bool gRegistryMade = false;

// The name is compared as a bounded text: a record filled by the
// application may lack its terminator within the 32 bytes.
size_t nameLength(const TwkUserActionRec *rec) {
  // The cap of TWK_USER_ACTION_NAME_SIZE - 1 leaves room for the terminator written by hashName
  // and normalised. A name that fills the array without a terminator counts only as its first SIZE
  // - 1 bytes, so two such names differing only in the last byte are the same key.
  return strnlen(rec->name, TWK_USER_ACTION_NAME_SIZE - 1);
}

// Hashes the bounded name through a terminated local copy, with the same length rule as
// TwkActNameEqual, so that equal names always hash alike.
uint32_t hashName(const void *record) {
  const auto *rec = static_cast<const TwkUserActionRec *>(record);
  char name[TWK_USER_ACTION_NAME_SIZE];
  memcpy(name, rec->name, nameLength(rec));
  name[nameLength(rec)] = '\0';
  return PearsonHashString(name);
}

int TwkActNameEqual(const void *a, const void *b) {
  const auto *x = static_cast<const TwkUserActionRec *>(a);
  const auto *y = static_cast<const TwkUserActionRec *>(b);
  const size_t n = nameLength(x);
  return n == nameLength(y) && memcmp(x->name, y->name, n) == 0;
}

// A copy of rec whose name is terminated within its array.
TwkUserActionRec normalised(const TwkUserActionRec *rec) {
  // Whole-record copy, so every field other than the name is kept as given.
  TwkUserActionRec copy;
  memcpy(&copy, rec, sizeof copy);
  copy.name[nameLength(rec)] = '\0';
  return copy;
}

}  // namespace

// The runner is installed on every call, but the registry is made only once. If HashSetInit fails,
// gRegistryMade stays false and the next call tries again.
void TwkActInit() {
  TwkActInstallRunner();
  if (gRegistryMade) return;
  if (HashSetInit(&gRegistry, 1, sizeof(TwkUserActionRec), hashName, TwkActNameEqual)) {
    gRegistryMade = true;
  }
}

int TwkActExists(const TwkUserActionRec *rec) {
  if (!gRegistryMade) return 0;
  void **slot = HashSetFindSlot(&gRegistry, rec);
  return slot != nullptr && *slot != nullptr;
}

// Calls TwkActInit itself, so an action can be inserted before any explicit initialisation;
// answers 0 when the registry could not be made.
int TwkActInsert(const TwkUserActionRec *rec) {
  TwkActInit();
  if (!gRegistryMade) return 0;
  const TwkUserActionRec copy = normalised(rec);
  void **slot = HashSetFindSlot(&gRegistry, &copy);
  return HashSetInsert(&gRegistry, slot, &copy);
}

const TwkUserActionRec *TwkActFind(const char *name) {
  if (!gRegistryMade || name == nullptr) return nullptr;
  // Only the name feeds the hash and the comparison; the zero-filled key with a truncated copy of
  // name is enough to find the record.
  TwkUserActionRec key = {};
  UtlStrlcpy(key.name, name, sizeof key.name);
  void **slot = HashSetFindSlot(&gRegistry, &key);
  return slot != nullptr ? static_cast<const TwkUserActionRec *>(*slot) : nullptr;
}

// Stops and answers 0 at the first visitor that returns false. It answers 1 after a full walk, and
// also when the registry was never made.
int TwkActForeach(TwkActVisitFn fn, void *arg) {
  if (!gRegistryMade) return 1;
  void **cursor = nullptr;
  for (HashSetNext(&gRegistry, &cursor); cursor != nullptr; HashSetNext(&gRegistry, &cursor)) {
    if (!fn(static_cast<const TwkUserActionRec *>(*cursor), arg)) return 0;
  }
  return 1;
}

// Records stamped with the handle keep their names registered; only their library and function are
// cleared.
void TwkActDetachLibrary(void *handle) {
  if (!gRegistryMade || handle == nullptr) return;
  void **cursor = nullptr;
  for (HashSetNext(&gRegistry, &cursor); cursor != nullptr; HashSetNext(&gRegistry, &cursor)) {
    auto *rec = static_cast<TwkUserActionRec *>(*cursor);
    if (rec->library != handle) continue;
    rec->library = nullptr;
    rec->function = nullptr;
  }
}

void TwkActInitAction(TwkUserActionRec *rec, const char *name, TwkUserActionFn function,
                      int argCount, uint32_t flags) {
  memset(rec, 0, sizeof *rec);
  UtlStrlcpy(rec->name, name != nullptr ? name : "", sizeof rec->name);
  rec->argCount = argCount;
  rec->function = function;
  rec->flags = flags;
}

// Records flagged TWK_USER_ACTION_NOT_DECLARED are skipped with 1. Otherwise the name is sent by
// its bounded length, without a terminator. The return is inverted: 0 when the reply is true, 1
// when it is false.
int rpcInstallUserAction(const TwkUserActionRec *rec, PlxSession *s) {
  if (rec->flags & TWK_USER_ACTION_NOT_DECLARED) return 1;
  PlxBeginCmd(s, RPC_INSTALL_USER_ACTION);
  PlxSendByteArray(s, reinterpret_cast<const uint8_t *>(rec->name),
                   static_cast<int64_t>(nameLength(rec)));
  PlxSendInt32(s, static_cast<uint32_t>(rec->argCount), PlxArg::INT);
  PlxSendInt32(s, rec->flags, PlxArg::INT);
  PlxFinishCmd(s);
  return PlxReadBool(s) ? 0 : 1;
}

extern "C" {

TWK_EXPORT int TwkInstallUserAction_(const TwkUserActionRec *rec, int failIfDefined) {
  dbgTraceToFile("TwkInstallUserAction");
  if (rec == nullptr) return 0;  // nothing to register
  const TwkUserActionRec copy = normalised(rec);
  // Bounds are checked on the normalised copy. If TwkSupJumpToErrJump returns, the call answers 0.
  if (copy.argCount > TWK_USER_ACTION_MAX_ARGS || copy.argCount < 0) {
    TwkSupFillError(TWK_ERR_ACTION_TOO_MANY_ARGS, copy.name);
    TwkSupJumpToErrJump();
    return 0;
  }
  if (TwkActExists(&copy)) {
    // With failIfDefined 0, an existing name answers 1 and its registered record is left
    // unchanged.
    if (!failIfDefined) return 1;
    TwkSupFillError(TWK_ERR_ACTION_EXISTS, copy.name);
    TwkSupJumpToErrJump();
    return 0;
  }
  TwkUserActionRec stamped = copy;
  // The stamp is null unless a library's entry point is running.
  stamped.library = TwkActLoadingLibrary();
  if (!TwkActInsert(&stamped)) {
    TwkSupRaiseError(TWK_ERR_NO_MEMORY, nullptr);
    return 0;
  }
  TwkSupSettings().appIdent = 0;
  return 1;
}

// Fails when the name is already registered.
TWK_EXPORT int TwkInstallUserAction(const TwkUserActionRec *rec) {
  return TwkInstallUserAction_(rec, 1);
}

TWK_EXPORT int TwkDeclareAction(const char *name, TwkUserActionFn function, int argCount,
                                uint32_t flags, int failIfDefined) {
  TwkUserActionRec rec;
  TwkActInitAction(&rec, name, function, argCount, flags);
  return TwkInstallUserAction_(&rec, failIfDefined);
}

// Answers 1 only while the context's actionOop is set.
TWK_EXPORT int TwkInUserAction(void) {
  return TwkSupContext()->actionOop != OOP_NIL ? 1 : 0;
}

}  // extern "C"
