// The replies a login reads, from any bytes on a real connection: the first
// reply, the Kerberos handshake's token replies, the final reply of the
// password and of the certificate login, and the answers to the user-action
// declarations that follow it.  The first byte picks the road: bit 0 the
// certificate login (the password never under SRP, its own final reply),
// bit 1 the Kerberos step between the first and the final reply, bit 2 a
// subordinate session (no declarations).  Every road ends logged in or
// with the login's error in slot 0, the session released and session 0
// current; nothing is left in use.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz_loopback.h"
#include "fuzz_sso_context.h"
#include "plx_ssl_state.h"
#include "plx_transport.h"
#include "rpc_login.h"
#include "rpc_login_x509.h"
#include "rpc_session_table.h"
#include "rpc_sso_login.h"
#include "rpc_unwind_run.h"
#include "twk_init.h"
#include "twk_login.h"

extern "C" const char *__ubsan_default_options() {
  return "halt_on_error=1:print_stacktrace=1";
}

namespace {

const RpcSsoOps kOps = {FuzzSsoServicePrincipal, FuzzSsoClientInit, FuzzSsoClientConnect};

void setUp() {
  setenv("TARNWELL_LIB", TW_FUZZ_LIB_DIR, 0);
  unsetenv("TW_PLX_DEBUG");
  unsetenv("TARNWELL_PLX_BUFFER");
  if (TwkInit() != 1) std::abort();
  rpcSsoSetOps(&kOps);
}

}  // namespace

// The library's start-up (the TLS library loaded and started) is made here,
// before libFuzzer times any input.
extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  setUp();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  const uint8_t road = data[0];
  const bool certificate = road & 1;
  const bool kerberos = road & 2;
  uint32_t flags = TWK_LOGIN_QUIET;
  if (road & 4) flags |= TWK_LOGIN_IS_SUBORDINATE;

  RpcLoginRun run;
  memset(&run, 0, sizeof run);
  rpcLoginInitRecord(&run.rec);
  run.vellProcessId = -1;
  int prepared = 0;
  if (rpcLoginPrepare(&run, "DataCurator", "swordfish", flags, -1, &prepared, 0) !=
      RPC_PREPARE_OK) {
    std::abort();
  }
  const int id = run.rec.sessionId;
  PlxSession *t = TwkSupSlot(id)->transport;
  // The replies travel on the plain socket: the TLS exchange between them is
  // no reader of the session's bytes.
  PlxSslFreeState(&t->netConnection);
  fuzz_loopback::Pair pair(data + 1, size - 1);
  t->netConnection.socket = pair.client;

  int readOnly = -1;
  const int status = RpcRunUnwinding([&] {
    rpcLoginReadFirstReply(&run, !certificate);
    if (kerberos && !rpcDoSsoHandshake(id, "127.0.0.1")) UNWIND(TWK_UNWIND_ERROR);
    if (certificate) {
      rpcX509ReadFinalReply(&run, &readOnly);
    } else {
      run.sessionIsReadOnly = &readOnly;
      rpcLogin5(&run);
    }
    TwkSupSetCurrentSession(id);
    finishLogin(run.warning ? &run.warningRecord : nullptr, run.rec.flags, run.vellProcessId);
  });
  if (status == TWK_UNWIND_NONE) {
    if (TwkSupCurrentId() != id || !t->loggedIn || (readOnly != 0 && readOnly != 1)) std::abort();
    TwkSupReleaseSession(id);
  } else {
    rpcLoginUnwound(&run);
  }
  rpcLoginFreeCopies(&run.rec);
  TwkSupSetCurrentSession(0);
  TwkSupClearError();
  if (TwkSupValidInUse(id)) std::abort();
  return 0;
}
