// The library-wide state: the library lock, the one-time start-up that the
// first session allocation performs (sockets, then the TLS binding), and the
// transport trace file that every session of the process shares.
#include <cstdio>

#include "host_error.h"
#include "host_mutex.h"
#include "plx_ssl_state.h"
#include "ssl_library.h"
#include "ts_session.h"

namespace {

// Made by a static initialiser when the library is loaded.
struct LibraryState {
  HostMutex lock;
  int started = 0;              // both steps succeeded; guarded by lock
  FILE *sharedTrace = nullptr;  // guarded by lock; never closed
  LibraryState() { HostMutexInit(&lock); }
};

LibraryState &library() {
  // Never destroyed: sessions may still be used while the process exits.
  alignas(LibraryState) static unsigned char storage[sizeof(LibraryState)];
  static LibraryState *state = new (storage) LibraryState;
  return *state;
}

// Taken when the library is loaded, before any thread can race for it.
[[maybe_unused]] const LibraryState &gLoaded = library();

}  // namespace

TsStartupSteps &TsStartupStepsForTest() {
  static TsStartupSteps steps{WinSocketStartup, SslStateInit};
  return steps;
}

void TsStartupForgetForTest() {
  LibraryState &lib = library();
  HostMutexGuard hold(&lib.lock);
  lib.started = 0;
}

int tsLibraryStartup(TwkErrorSType *err) {
  LibraryState &lib = library();
  HostMutexGuard hold(&lib.lock);
  if (lib.started) return 1;
  // A failure leaves the flag clear: the next allocation runs both steps
  // again.
  const TsStartupSteps &steps = TsStartupStepsForTest();
  HostError hostErr;
  HostErrorClear(&hostErr);
  if (!steps.socketStartup(&hostErr)) {
    fprintf(stderr, "twkts: WinSocketStartup failed: %s\n", HostErrorText(&hostErr));
    tsPostError(err, TS_ERR_STARTUP, "WinSocketStartup failed", TsGuard::ifNotFatal);
    return 0;
  }
  if (!steps.sslInit()) {
    fputs("twkts: SslStateInit for libssl failed\n", stderr);
    tsPostError(err, TS_ERR_STARTUP, "SslStateInit for libssl failed", TsGuard::ifNotFatal);
    return 0;
  }
  lib.started = 1;
  return 1;
}

int tsInitTransport(TsTransport *t, std::atomic<int32_t> *eventPairPeer) {
  LibraryState &lib = library();
  HostMutexGuard hold(&lib.lock);
  if (!PlxInitSessionTs(t, 1, lib.sharedTrace, eventPairPeer)) return 0;
  if (lib.sharedTrace == nullptr && t->netConnection.traceFile != nullptr) {
    // The first trace file opened becomes every later session's, and no
    // session ever closes it.
    lib.sharedTrace = t->netConnection.traceFile;
    t->ownsTraceFile = 0;
  }
  return 1;
}
