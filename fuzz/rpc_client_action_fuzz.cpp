// Client actions called by the session process, from any bytes on a real
// connection: a request (a size fetch) whose reply may ask for a user
// action (error 2259 with the action's name and arguments), then carries
// the replies of the requests the action makes, then the answer to the
// action's result.  The 44 client file actions and two actions of the
// application are registered; their name objects are in the session's
// action cache (the first registered name, sorted, as 0x7000001, the next
// 16 higher, and so on), and any other name is fetched as the runner does.
// Every call ends with its answer or with an error in the session's record,
// and the session is left as a request leaves it.
//
// The actions create, write, rename and remove files by names from the
// input: they run only inside the file-system sandbox (fuzz_fs_sandbox.h).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_fs_sandbox.h"
#include "fuzz_loopback.h"
#include "plx_ssl_state.h"
#include "plx_transport.h"
#include "rpc_login.h"
#include "rpc_session_table.h"
#include "rpc_user_action.h"
#include "rpc_user_action_cache.h"
#include "twk_err_jump.h"
#include "twk_init.h"
#include "twk_login.h"
#include "twk_object.h"
#include "twk_user_action.h"

extern "C" const char *__ubsan_default_options() {
  return "halt_on_error=1:print_stacktrace=1";
}

namespace {

bool gSandboxed = false;
std::vector<const TwkUserActionRec *> gActions;

// The application's actions: one answers its argument's size (a nested
// request), one raises the error it is given.
OopType sizeOf(OopType obj) {
  return static_cast<OopType>(TwkFetchSize_(obj)) * 8 + 2;
}

OopType raiseWith(OopType number, OopType) {
  TwkErrorSType err;
  memset(&err, 0, sizeof err);
  err.category = 0x38401;
  err.number = static_cast<int32_t>(number >> 3);
  snprintf(err.message, sizeof err.message, "raised by the application");
  TwkRaiseException(&err);
  return OOP_NIL;
}

void setUp() {
  setenv("TARNWELL_LIB", TW_FUZZ_LIB_DIR, 0);
  unsetenv("TW_PLX_DEBUG");
  unsetenv("TARNWELL_PLX_BUFFER");
  if (TwkInit() != 1) std::abort();
  TwkSetErrJump(0);
  if (TwkDeclareAction("FuzzSizeOf", reinterpret_cast<TwkUserActionFn>(sizeOf), 1, 0, 0) != 1 ||
      TwkDeclareAction("FuzzRaise", reinterpret_cast<TwkUserActionFn>(raiseWith), 2, 0, 0) != 1) {
    std::abort();
  }
  TwkActForeach(
      [](const TwkUserActionRec *rec, void *) {
        gActions.push_back(rec);
        return 1;
      },
      nullptr);
  std::sort(gActions.begin(), gActions.end(), [](const auto *a, const auto *b) {
    return strncmp(a->name, b->name, sizeof a->name) < 0;
  });
}

// A logged-in session on the connection: its login is prepared, its replies
// are taken as read, and it is made current with its client-file state.
int loggedIn(int socket, bool swap) {
  RpcLoginRun run;
  memset(&run, 0, sizeof run);
  rpcLoginInitRecord(&run.rec);
  int prepared = 0;
  if (rpcLoginPrepare(&run, "DataCurator", "swordfish", TWK_LOGIN_QUIET, -1, &prepared, 0) !=
      RPC_PREPARE_OK) {
    std::abort();
  }
  const int id = run.rec.sessionId;
  rpcLoginFreeCopies(&run.rec);
  PlxSession *t = TwkSupSlot(id)->transport;
  PlxSslFreeState(&t->netConnection);
  t->netConnection.socket = socket;
  t->swapMode = swap;
  t->swizzleTravBufs = swap;
  t->serverIsBigEndian = swap;
  t->loggedIn = 1;
  TwkSupSetCurrentSession(id);
  finishLogin(nullptr, TWK_LOGIN_QUIET, 4242);
  for (size_t i = 0; i < gActions.size(); i++) AddToUaDict(0x7000001 + 16 * i, gActions[i]);
  return id;
}

}  // namespace

// The library's start-up (the TLS library loaded and started) is made here,
// before libFuzzer times any input.
extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
  gSandboxed = fuzz_sandbox::enter(*argc, *argv);
  if (!gSandboxed) {
    fputs("rpc_client_action_fuzz: no Landlock sandbox here; the actions are not run\n", stderr);
    return 0;
  }
  setUp();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (!gSandboxed || size < 1) return 0;
  fuzz_loopback::Pair pair(data + 1, size - 1);
  const int id = loggedIn(pair.client, data[0] & 1);
  TwkFetchSize_(0x1000001);
  if (TwkInUserAction()) std::abort();
  // The request may have ended the session (a fatal error); whatever is
  // left goes as at a logout.
  if (TwkSupValidInUse(id)) TwkSupReleaseSession(id);
  TwkSupSetCurrentSession(0);
  TwkSupClearError();
  return 0;
}
