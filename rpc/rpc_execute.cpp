// The execution exports: Smalltalk source (a text or a String object) sent to
// the current session's process, which answers the result object, its bytes
// or a traversal of it.  Each presets its failure value, fills in its
// defaults and goes through a call frame.
#include <cstring>

#include "rpc_call_frame.h"
#include "rpc_error.h"
#include "twk_execute.h"

namespace {

// The flags sent by every export that takes no flags argument.
constexpr int kDefaultFlags = 1;
// The environment sent by every export that takes no environmentId.
constexpr uint16_t kDefaultEnvironment = 0;

// A pointer as the 64-bit word that a call frame argument takes.
uint64_t word(const void *p) {
  return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p));
}

// The length sent for a text: strlen, so without the terminator, and 0 for a null text.
int64_t textLength(const char *source) {
  return source != nullptr ? static_cast<int64_t>(strlen(source)) : 0;
}

// Request 13.  No source is an empty one, whatever length comes with it.
OopType executeStr(const void *source, int64_t length, OopType sourceClass, OopType context,
                   OopType symbolList, int flags, uint16_t environment, OopType preset) {
  // What the caller gets unless the request stores a result through the address sent last.
  OopType result = preset;
  // Zeroed before the frame is built, so a null pointer never travels with a nonzero length.
  if (source == nullptr) length = 0;
  // Sent as class, length, pointer, context, symbol list, flags, environment and the result's
  // address.
  callFrame8(RPC_EXECUTE_STR, nullptr, sourceClass, static_cast<uint64_t>(length), word(source),
             context, symbolList, static_cast<uint32_t>(flags), environment, word(&result));
  return result;
}

OopType executeText(const char *source, OopType context, OopType symbolList, int flags,
                    uint16_t environment, OopType preset = OOP_NIL) {
  // Texts always go as TWK_STRING_CLASS with their strlen length; only TwkExecuteStr__ replaces
  // the OOP_NIL preset.
  return executeStr(source, textLength(source), TWK_STRING_CLASS, context, symbolList, flags,
                    environment, preset);
}

// Request 98.
OopType executeObj(OopType source, OopType context, OopType symbolList, int flags,
                   uint16_t environment) {
  // The object form has no preset argument: OOP_NIL comes back unless the request stores a result.
  OopType result = OOP_NIL;
  callFrame6(RPC_EXECUTE, nullptr, source, context, symbolList, static_cast<uint32_t>(flags),
             environment, word(&result));
  return result;
}

// Request 122.
int executeTrav(const char *source, OopType context, OopType symbolList,
                TwkClampedTravArgsSType *args, uint16_t environment) {
  // Also the answer of the early return below.
  int32_t status = 0;
  // The reply's traversal has nowhere to go without the record and its
  // buffer: 2217, and nothing is sent.
  if (args == nullptr || args->travBuff == nullptr) {
    TwkSupRaiseError(TWK_ERR_TRAV_BUF_ILLEGAL, nullptr);
    return status;
  }
  // A record reused from an earlier call starts empty and not as a restart.
  args->travBuff->usedBytes = 0;
  args->isRestart = 0;
  // Unlike request 13, no class or flags go out; the status comes back through its address.
  callFrame7(RPC_EXECUTE_STR_TRAV, nullptr, static_cast<uint64_t>(textLength(source)), word(source),
             context, symbolList, environment, word(args), word(&status));
  return status;
}

}  // namespace

extern "C" {

// Exports without a context argument send OOP_ILLEGAL as the context.
TWK_EXPORT OopType TwkExecuteStr(const char *source, OopType symbolList) {
  return executeText(source, OOP_ILLEGAL, symbolList, kDefaultFlags, kDefaultEnvironment);
}

// Underscore forms pass the caller's environmentId instead of kDefaultEnvironment.
TWK_EXPORT OopType TwkExecuteStr_(const char *source, OopType symbolList, uint16_t environmentId) {
  return executeText(source, OOP_ILLEGAL, symbolList, kDefaultFlags, environmentId);
}

// Differs from TwkExecuteStr only in its preset: OOP_ILLEGAL comes back when the request stores no
// result.
TWK_EXPORT OopType TwkExecuteStr__(const char *source, OopType symbolList) {
  return executeText(source, OOP_ILLEGAL, symbolList, kDefaultFlags, kDefaultEnvironment,
                     OOP_ILLEGAL);
}

TWK_EXPORT OopType TwkExecuteStrDbg(const char *source, OopType symbolList, int flags) {
  // Dbg forms pass the caller's flags instead of kDefaultFlags.
  return executeText(source, OOP_ILLEGAL, symbolList, flags, kDefaultEnvironment);
}

TWK_EXPORT OopType TwkExecuteStrDbg_(const char *source, OopType symbolList, int flags,
                                     uint16_t environmentId) {
  return executeText(source, OOP_ILLEGAL, symbolList, flags, environmentId);
}

TWK_EXPORT OopType TwkExecuteStrFromContext(const char *source, OopType contextObject,
                                            OopType symbolList) {
  return executeText(source, contextObject, symbolList, kDefaultFlags, kDefaultEnvironment);
}

TWK_EXPORT OopType TwkExecuteStrFromContext_(const char *source, OopType contextObject,
                                             OopType symbolList, uint16_t environmentId) {
  return executeText(source, contextObject, symbolList, kDefaultFlags, environmentId);
}

// Takes bytes of any class with their size; a null source still goes out, with length 0.
TWK_EXPORT OopType TwkExecuteStrFromContextDbg(const void *source, int64_t sourceSize,
                                               OopType sourceClass, OopType contextObject,
                                               OopType symbolList, int flags) {
  return executeStr(source, sourceSize, sourceClass, contextObject, symbolList, flags,
                    kDefaultEnvironment, OOP_NIL);
}

TWK_EXPORT OopType TwkExecuteStrFromContextDbg_(const void *source, int64_t sourceSize,
                                                OopType sourceClass, OopType contextObject,
                                                OopType symbolList, int flags,
                                                uint16_t environmentId) {
  return executeStr(source, sourceSize, sourceClass, contextObject, symbolList, flags,
                    environmentId, OOP_NIL);
}

// The object exports pair as the text ones do: the underscore form adds an environment, Dbg adds
// flags, and FromContext replaces OOP_ILLEGAL by a context.
TWK_EXPORT OopType TwkExecute(OopType sourceObject, OopType symbolList) {
  return executeObj(sourceObject, OOP_ILLEGAL, symbolList, kDefaultFlags, kDefaultEnvironment);
}

TWK_EXPORT OopType TwkExecute_(OopType sourceObject, OopType symbolList, uint16_t environmentId) {
  return executeObj(sourceObject, OOP_ILLEGAL, symbolList, kDefaultFlags, environmentId);
}

TWK_EXPORT OopType TwkExecuteDbg(OopType sourceObject, OopType symbolList, int flags) {
  return executeObj(sourceObject, OOP_ILLEGAL, symbolList, flags, kDefaultEnvironment);
}

TWK_EXPORT OopType TwkExecuteDbg_(OopType sourceObject, OopType symbolList, int flags,
                                  uint16_t environmentId) {
  return executeObj(sourceObject, OOP_ILLEGAL, symbolList, flags, environmentId);
}

TWK_EXPORT OopType TwkExecuteFromContext(OopType sourceObject, OopType contextObject,
                                         OopType symbolList) {
  return executeObj(sourceObject, contextObject, symbolList, kDefaultFlags, kDefaultEnvironment);
}

TWK_EXPORT OopType TwkExecuteFromContext_(OopType sourceObject, OopType contextObject,
                                          OopType symbolList, uint16_t environmentId) {
  return executeObj(sourceObject, contextObject, symbolList, kDefaultFlags, environmentId);
}

TWK_EXPORT OopType TwkExecuteFromContextDbg(OopType sourceObject, OopType contextObject,
                                            OopType symbolList, int flags) {
  return executeObj(sourceObject, contextObject, symbolList, flags, kDefaultEnvironment);
}

TWK_EXPORT OopType TwkExecuteFromContextDbg_(OopType sourceObject, OopType contextObject,
                                             OopType symbolList, int flags,
                                             uint16_t environmentId) {
  return executeObj(sourceObject, contextObject, symbolList, flags, environmentId);
}

TWK_EXPORT int64_t TwkExecuteStrFetchBytes(const char *source, int64_t sourceSize,
                                           OopType sourceClass, OopType contextObject,
                                           OopType symbolList, void *result,
                                           int64_t maxResultSize) {
  // Returned unchanged when the request stores no count.
  int64_t stored = -1;
  // A size of -1 asks for the strlen of the text: "abc" with -1 sends 3, and a null text with -1
  // already becomes 0 here.
  if (sourceSize == -1) sourceSize = textLength(source);
  // No source is an empty one; no result buffer has no room.
  if (source == nullptr) sourceSize = 0;
  // Sizes are zeroed rather than failing, so a null buffer still sends the request.
  if (result == nullptr) maxResultSize = 0;
  // Class, context and symbol list go first here, then both sizes, then the three addresses.
  callFrame8(RPC_EXECUTE_STR_FETCH_BYTES, nullptr, sourceClass, contextObject, symbolList,
             static_cast<uint64_t>(sourceSize), static_cast<uint64_t>(maxResultSize), word(source),
             word(result), word(&stored));
  return stored;
}

// The traversal exports share executeTrav; only TwkExecuteStrTrav_ chooses the environment.
TWK_EXPORT int TwkExecuteStrTrav(const char *source, OopType contextObject, OopType symbolList,
                                 TwkClampedTravArgsSType *args) {
  return executeTrav(source, contextObject, symbolList, args, kDefaultEnvironment);
}

TWK_EXPORT int TwkExecuteStrTrav_(const char *source, OopType contextObject, OopType symbolList,
                                  TwkClampedTravArgsSType *args, uint16_t environmentId) {
  return executeTrav(source, contextObject, symbolList, args, environmentId);
}

}  // extern "C"
