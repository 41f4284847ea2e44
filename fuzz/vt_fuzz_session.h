// A logged-in session of the interpreter for fuzz targets: the stand-in
// launcher and session process run in this process (their own threads),
// serving the interpreter's object space, and the tool logs in to them
// once, before the first input.  The tool's output is switched off.
#ifndef TW_FUZZ_VT_FUZZ_SESSION_H
#define TW_FUZZ_VT_FUZZ_SESSION_H

#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "launcher_peer.h"
#include "peer_code_model.h"
#include "peer_login.h"
#include "peer_server.h"
#include "peer_session.h"
#include "peer_vantor_space.h"
#include "vantor_stand_in_session.h"
#include "twk_err_jump.h"
#include "vt_exception.h"
#include "vt_library.h"
#include "vt_objects.h"
#include "vt_state.h"
#include "vt_tool.h"

namespace vt_fuzz {

inline peer::PeerSessionConfig quietConfig() {
  peer::PeerSessionConfig c;
  c.readTimeoutMs = 24 * 3600 * 1000;  // the fuzzer may pause between inputs
  return c;
}

struct Stand {
  peer::PeerSession session{quietConfig()};
  std::unique_ptr<peer::PeerLogin> login;
  std::unique_ptr<peer::PeerCodeModel> code;
  std::unique_ptr<peer::Server> vell;
  std::unique_ptr<peer::Launcher> launcher;
};

// Starts the stand-in and logs the tool in to it (aborts when that fails).
// With codeModel the stand-in also serves its code model: classes, method
// sources and the Tonel reader.  Called once, before the first input.
inline Stand *logIn(bool codeModel) {
  setenv("TARNWELL_LIB", TW_FUZZ_LIB_DIR, 0);
  auto *s = new Stand();
  peer::PeerLoginConfig lc;
  lc.user = "DataCurator";
  lc.password = "swordfish";
  lc.cacheName = "VantorR";
  lc.flags = 0x220;
  lc.vellProcessId = static_cast<int32_t>(getpid());
  lc.clientInThisProcess = true;
  s->login = std::make_unique<peer::PeerLogin>(s->session, lc);
  peer::PeerServeVantorSpace(s->session, false);
  static VsRecord record;
  VsServeSession(s->session, record);
  if (codeModel) {
    s->code = std::make_unique<peer::PeerCodeModel>(s->session);
    VsChainMessages(s->session, record);
  }
  s->vell = std::make_unique<peer::Server>(s->login->script(), 1);
  peer::LauncherConfig nc;
  const std::string port = std::to_string(s->vell->port());
  nc.answer = [port](const std::string &) {
    peer::LauncherAnswer a;
    a.reply = "SUCCESS  " + port + std::string(1, '\0');
    return a;
  };
  s->launcher = std::make_unique<peer::Launcher>(nc);
  VtTool &t = Vt();
  t.echo = false;
  t.quiet = true;
  std::string reason;
  if (!VtLibraryStartup(true, "VantorR", &reason)) std::abort();
  t.login.serverName = "tarnwell";
  t.login.userName = "DataCurator";
  t.login.password = "swordfish";
  t.login.passwordSet = true;
  t.login.netId = "!@127.0.0.1#nexil:" + std::to_string(s->launcher->port()) + "!vellnetobject";
  try {
    VtLoginLibraryCalls();
  } catch (const VtrException &) {
    std::abort();
  }
  if (!t.loggedIn) std::abort();
  return s;
}

inline Stand *gStand = nullptr;

// The logged-in stand-in's session.
inline peer::PeerSession &loggedIn() {
  if (gStand == nullptr) std::abort();  // LLVMFuzzerInitialize logs in
  return gStand->session;
}

// Runs one command-like step; a failure of the command is what the tool
// would report, and the tool goes on.  Anything else ends the run.
template <typename F>
void step(F &&f) {
  try {
    f();
  } catch (const VtrException &e) {
    TwkErrorSType dropped;
    VtTakeHeldError(&dropped);
    VtResetErrorRecord();
  }
  if (!Vt().loggedIn) std::abort();  // no input may lose the session
}

}  // namespace vt_fuzz

// The login is made here, before libFuzzer times any input: it starts the
// stand-in's threads, loads the TLS library and runs a TLS-SRP handshake,
// which on a loaded machine took longer than the per-input time-out
// (fuzz/tests/fuzz_set_up_test.sh checks that it happens without an input).
// A target whose stand-in serves the code model defines
// VT_FUZZ_CODE_MODEL as 1 before it includes this header.
//
// The stand-in records every request it serves, so memory grows with each
// input by design; libFuzzer would take that for a leak and scan the whole
// heap after every input.  Leaks are left to the sanitizer test suite.
// (One definition per target: each target is a single source.)
#ifndef VT_FUZZ_CODE_MODEL
#define VT_FUZZ_CODE_MODEL 0
#endif
extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
  static std::vector<char *> args;
  args.assign(*argv, *argv + *argc);
  static char noLeaks[] = "-detect_leaks=0";
  args.insert(args.begin() + 1, noLeaks);
  args.push_back(nullptr);
  *argc += 1;
  *argv = args.data();
  vt_fuzz::gStand = vt_fuzz::logIn(VT_FUZZ_CODE_MODEL != 0);
  return 0;
}

#endif
