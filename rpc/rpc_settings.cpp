// The settings exports: the call trace switched on and off, the library's
// identification, process-wide values read by later logins, and a few
// switches of the current session.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "err_msg.h"
#include "err_num.h"
#include "host_error.h"
#include "host_file.h"
#include "host_version.h"
#include "plx_session.h"
#include "plx_trace.h"
#include "rpc_call_frame.h"
#include "rpc_error.h"
#include "rpc_init.h"
#include "rpc_session_table.h"
#include "rpc_text_copy.h"
#include "twk_settings.h"
#include "utl_string.h"

namespace {

// Opens path for the call trace; the errno number on failure.
int openTrace(const char *path) {
  // Any trace file already open is closed first, so a failed open leaves none. An open that fails
  // without setting err answers 2, so the failure is never read as 0.
  TwkSupCloseCallTraceFile();
  int err = 0;
  FILE *f = HostFopen(path, "a", &err);
  if (f == nullptr) return err != 0 ? err : 2;
  TwkSupSetCallTraceFile(f);
  return 0;
}

// The common part of the two file exports: 0 on success, else the errno of
// the failed open.
int establishToFile(const char *path) {
  // With no path the call toggles. If a trace file is set, it is closed and tracing stops;
  // otherwise tracing goes to stdout.
  if (path != nullptr) return openTrace(path);
  if (TwkSupCallTraceFile() != nullptr) {
    TwkSupCloseCallTraceFile();
    return 0;
  }
  TwkSupSetCallTraceFile(stdout);
  return 0;
}

// The session steps of the per-session switches: the current slot when it
// holds a remote session, else null (after checkCurrentSession reported).
TwkSessionSlot *remoteSlot() {
  // The report is made only when there is no session. A current session with no transport, which
  // is a local one, answers null silently.
  if (TwkSupContext()->flags & TWK_CTX_NO_SESSION) {
    (void)checkCurrentSession();
    return nullptr;
  }
  TwkSessionSlot *slot = TwkSupCurrentSlot();
  return slot->transport != nullptr ? slot : nullptr;
}

}  // namespace

extern "C" {

// The previous callback is returned so that a caller can put it back. The current context's trace
// flag follows whether a callback is now set.
TWK_EXPORT TwkTextFn TwkDbgEstablish(TwkTextFn callback) {
  const TwkTextFn previous = TwkSupCallTraceCallback();
  TwkSupSetCallTraceCallback(callback);
  if (callback != nullptr) {
    TwkSupContext()->flags |= TWK_CTX_CALL_TRACE;
  } else {
    TwkSupContext()->flags &= ~TWK_CTX_CALL_TRACE;
  }
  return previous;
}

TWK_EXPORT int TwkDbgEstablishToFile(const char *path) {
  return establishToFile(path) == 0 ? 1 : 0;
}

// On failure the caller's record is cleared and filled as a client file-open error, with the text
// for the open's error code. A null record still answers 0.
TWK_EXPORT int TwkDbgEstablishToFile_(const char *path, TwkErrorSType *error) {
  const int err = establishToFile(path);
  if (err == 0) return 1;
  if (error != nullptr) {
    TwkErrorRecordClear(error);
    error->category = TWK_ERR_CATEGORY_CLIENT;
    error->number = TWK_ERR_FILE_OPEN;
    const int32_t code = err;
    HostErrCodeText(&code, error->message, sizeof error->message);
  }
  return 0;
}

TWK_EXPORT int TwkDbgLogString(const char *text) {
  // Writes nothing and answers 0 while no call trace is set. Null text is logged as empty text.
  if (!TwkSupCallTraceSet()) return 0;
  dbgTraceToFile(text != nullptr ? text : "");
  return 1;
}

TWK_EXPORT const char *TwkVersion(void) {
  // The text is built in one static buffer, so each call rewrites it and returns the same pointer.
  static char version[128];
  snprintf(version, sizeof version, "%s build %s", "4.0.0.a8", VerBuildId());
  return version;
}

TWK_EXPORT int TwkCompatiblityLevel(void) {
  return 4;
}

TWK_EXPORT int TwkFeatureLevel(void) {
  return 400;
}

TWK_EXPORT int TwkProduct(void) {
  return 3;
}

TWK_EXPORT int TwkIsRemote(void) {
  return 1;
}

TWK_EXPORT void *TwkGetCBuffer(void) {
  return nullptr;
}

TWK_EXPORT TwkTextFn TwkGetLogger(void) {
  return TwkSupSettings().logger;
}

TWK_EXPORT void TwkSetLogger(TwkTextFn logger) {
  TwkSupSettings().logger = logger;
}

TWK_EXPORT int TwkGetLoggerFlush(void) {
  return TwkSupSettings().loggerFlush;
}

TWK_EXPORT void TwkSetLoggerFlush(int flush) {
  TwkSupSettings().loggerFlush = flush;
}

TWK_EXPORT int TwkGetAppIdent(void) {
  return TwkSupSettings().appIdent;
}

TWK_EXPORT void TwkSetAppIdent(int ident) {
  TwkSupSettings().appIdent = ident;
}

TWK_EXPORT int TwkDllDbInConversion(void) {
  return TwkSupSettings().dbInConversion;
}

TWK_EXPORT void TwkDllSetDbInConversion(int value) {
  TwkSupSettings().dbInConversion = value;
}

TWK_EXPORT void *TwkDynLib(void) {
  return TwkSupSettings().dynLib;
}

TWK_EXPORT void TwkSetDynLib(void *lib) {
  TwkSupSettings().dynLib = lib;
}

// A null name clears the stored name and answers 1. Otherwise the stored name is the library's own
// copy, and it is freed when replaced.
TWK_EXPORT int TwkSetCacheName_(const char *name) {
  char *copy = nullptr;
  if (name != nullptr) {
    copy = TwkSupCopyText(name);
    // The name set before stays: stored as null, the next login would go
    // out under no cache name while this call answered that it was set.
    if (copy == nullptr) {
      TwkSupRaiseError(TWK_ERR_NO_MEMORY, nullptr);
      return 0;
    }
  }
  TwkProcessSettings &s = TwkSupSettings();
  free(s.cacheName);
  s.cacheName = copy;
  return 1;
}

// Both switches only turn on; nothing here turns them off again.
TWK_EXPORT void TwkEnableFullCompression(void) {
  TwkSupSettings().fullCompression = 1;
}

TWK_EXPORT void TwkEnableFreeOopEncoding(void) {
  TwkSupSettings().freeOopEncoding = 1;
}

// Session 0 or no current session raises TWK_ERR_BAD_SESSION instead of answering from the remote
// flag.
TWK_EXPORT int TwkSessionIsRemote(void) {
  const TwkCallContext *ctx = TwkSupContext();
  if (!(ctx->flags & TWK_CTX_NO_SESSION) && ctx->sessionIndex != 0) {
    return (ctx->flags & TWK_CTX_REMOTE) ? 1 : 0;
  }
  TwkSupRaiseError(TWK_ERR_BAD_SESSION, nullptr);
  return 0;
}

TWK_EXPORT int TwkServerIsBigEndian(void) {
  // Answers 0 when there is no current session or it is local, the same as for a remote server
  // that is not big-endian.
  const TwkSessionSlot *slot = remoteSlot();
  return slot != nullptr ? slot->transport->serverIsBigEndian : 0;
}

// Any nonzero on is stored as 1. Without a remote session nothing changes and 0 is answered, which
// reads the same as a previous setting of off.
TWK_EXPORT int TwkSetTraversalBufSwizzling(int on) {
  TwkSessionSlot *slot = remoteSlot();
  if (slot == nullptr) return 0;
  const int previous = slot->transport->swizzleTravBufs;
  slot->transport->swizzleTravBufs = on ? 1 : 0;
  return previous;
}

TWK_EXPORT int TwkVellTrace(int level) {
  // A negative level becomes 0 before both the local transport's trace level and the request are
  // set. The request is issued even without a session, and its answer is not used; the export
  // returns the clamped level.
  if (level < 0) level = 0;
  const TwkCallContext *ctx = TwkSupContext();
  const int id = ctx->sessionIndex;
  if (!(ctx->flags & TWK_CTX_NO_SESSION) && TwkSupValidInUse(id)) {
    printf("TwkVellTrace %d twkSessionId %d vell process %d \n", level, id,
           TwkSupSlot(id)->vellProcessId);
    if (TwkSupSlot(id)->transport != nullptr) PlxSetTraceLevel(TwkSupSlot(id)->transport, level);
  } else {
    printf("TwkVellTrace %d  no session\n", level);
  }
  int32_t answer = 0;
  callFrame2(RPC_VELL_TRACE, nullptr, static_cast<uint32_t>(level),
             static_cast<uint64_t>(reinterpret_cast<uintptr_t>(&answer)));
  return level;
}

TWK_EXPORT int TwkSetHaltOnError(int value) {
  // The value is stored locally before the request goes out. The answer is whatever the request
  // wrote into answer, or 0 if nothing was written.
  TwkSupSetHaltOnError(value);
  int32_t answer = 0;
  callFrame2(RPC_SET_HALT_ON_ERROR, nullptr, static_cast<uint32_t>(value),
             static_cast<uint64_t>(reinterpret_cast<uintptr_t>(&answer)));
  return answer;
}

// None of the exports from here to the end is available. Each raises TWK_ERR_NOT_SUPPORTED, then
// answers 0, or -1 for the two that return counts.
TWK_EXPORT int64_t TwkDecSharedCounter(int, int64_t *, int64_t) {
  TwkSupRaiseError(TWK_ERR_NOT_SUPPORTED, nullptr);
  return 0;
}

TWK_EXPORT int64_t TwkIncSharedCounter(int, int64_t *, int64_t) {
  TwkSupRaiseError(TWK_ERR_NOT_SUPPORTED, nullptr);
  return 0;
}

TWK_EXPORT int64_t TwkReadSharedCounter(int, int64_t *) {
  TwkSupRaiseError(TWK_ERR_NOT_SUPPORTED, nullptr);
  return 0;
}

TWK_EXPORT int64_t TwkReadSharedCounterNoLock(int, int64_t *) {
  TwkSupRaiseError(TWK_ERR_NOT_SUPPORTED, nullptr);
  return 0;
}

TWK_EXPORT int64_t TwkSetSharedCounter(int, int64_t) {
  TwkSupRaiseError(TWK_ERR_NOT_SUPPORTED, nullptr);
  return 0;
}

TWK_EXPORT int TwkObjIsCommitted(OopType) {
  TwkSupRaiseError(TWK_ERR_NOT_SUPPORTED, nullptr);
  return 0;
}

TWK_EXPORT int TwkFetchNumSharedCounters(void) {
  TwkSupRaiseError(TWK_ERR_NOT_SUPPORTED, nullptr);
  return -1;
}

TWK_EXPORT int TwkFetchSharedCounterValuesNoLock(int64_t *, int, int64_t *) {
  TwkSupRaiseError(TWK_ERR_NOT_SUPPORTED, nullptr);
  return -1;
}

}  // extern "C"
