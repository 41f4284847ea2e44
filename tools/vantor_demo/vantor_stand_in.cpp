// The stand-in launcher and session process that the interpreter's tests
// log in to: the login as vantor makes it (its flags and cache name are
// checked exactly), the object space of peer_vantor_space.h, executions of
// "<integer> <op> <integer>" (op + - *), "object" (a fresh object
// reference), "array", the name of an object of the object space and
// "error <number> <args>" (vantor_stand_in_errors.cpp), anything else
// answered with error 2010; and the message sends and object requests
// around them (vantor_stand_in_session.cpp).
//
// It can refuse the first logins with error 4053 (logins suspended); a
// login without a password is refused with error 4051, and one as another
// user or with a wrong password fails its TLS-SRP handshake, as a session
// process refuses them; the report counts them apart from the logins, with
// why.  The session commands' requests are vantor_stand_in_sessions.cpp's.
//
// Run by hand it serves logins until it is stopped (SIGINT or SIGTERM,
// taken by peer::PeerStandInServe, which end a session still logged in);
// --connections N ends it after N connections, as the tests use it.  Either
// way its report goes to standard error at the end.  A session stays until
// its client ends it or the stand-in is stopped (--idle-limit MS ends one
// after MS milliseconds without a request).  It serves one session at a
// time: while one is logged in, the launcher refuses another client at once
// and says why.  Without --flags it takes the login flags vantor sends with
// and without -q.  Its options are kUsage's (--help); every value is
// checked before it serves.
//
// --breaks also decides the sends "long" and describe to 77: hard (error
// 6004), soft (error 6019), answer (the soft break, with the result 99) or
// none (ignore).  --big-objects: peer_vantor_space.h.  --code serves the
// code model (peer_code_model.h) besides, and its log goes out at the end,
// one "code:" line each.  --processes answers the frame selectors
// (peer_process_model.h); its log goes out as "process:" lines.  --x509:
// vantor_stand_in_x509.cpp.
// At the end it reports the root holder that vantor handed to the session
// state ("root holder:") and every executed source that is not a String of
// 7-bit bytes ("executed:"); an Array answers size: by growing.
#include <signal.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "launcher_peer.h"
#include "launcher_stand_in.h"
#include "peer_code_model.h"
#include "peer_login.h"
#include "peer_process_model.h"
#include "peer_object_requests.h"
#include "peer_server.h"
#include "peer_session.h"
#include "peer_stand_in.h"
#include "peer_vantor_space.h"
#include "vantor_stand_in_session.h"
#include "vantor_stand_in_sessions.h"
#include "vantor_stand_in_x509.h"

namespace {

const char kUsage[] =
    "Usage: vantor_stand_in [--port-file FILE] [--flags X] [--cache-name NAME]\n"
    "                       [--connections N] [--idle-limit MS] [more options below]\n"
    "A stand-in launcher and session process on 127.0.0.1 for vantor.  It logs\n"
    "in the user DataCurator with the password swordfish and the cache name\n"
    "NAME (VantorR), and executes \"<integer> <op> <integer>\" (op + - *).\n"
    "With --flags X a login must carry the login flags X exactly; without it,\n"
    "those of vantor with and without -q are taken.  The launcher's port is\n"
    "printed on standard output once it listens, and written to FILE as well;\n"
    "vantor reaches it with\n"
    "  SET VELLNETID: !@127.0.0.1#nexil:<port>!vellnetobject\n"
    "It serves until it is stopped (Ctrl-C or SIGTERM, which end a session still\n"
    "logged in), or for N connections with --connections N, and then reports\n"
    "what it received on standard error.\n"
    "It serves one session at a time: while one is logged in, another vantor's\n"
    "LOGIN is refused at once.  A session stays until its client ends it;\n"
    "--idle-limit MS ends one after MS milliseconds without a request.\n"
    "Every option takes a value; numbers are decimal, or hexadecimal after 0x.\n"
    "  --port-file FILE            where the launcher's port is written\n"
    "  --cache-name NAME           the cache name a login carries (VantorR)\n"
    "  --flags X                   the login flags a login carries exactly\n"
    "  --connections N             end after N connections (1 or more)\n"
    "  --idle-limit MS             end a session idle this long (0: never)\n"
    "  --password-kind K           the password kind a login carries (0)\n"
    "  --halt-on-error H           the halt-on-error setting a login carries (-1)\n"
    "  --refuse-4053 N             refuse the first N logins: logins suspended\n"
    "  --string-configuration OOP  the object the StringConfiguration name answers\n"
    "  --repository-state A,B      the repository-state object: A in conversion,\n"
    "                              B the remove-all commands disabled (true, false)\n"
    "  --fail-initialize 0|1       1: the session state's initialize fails\n"
    "  --big-objects 0|1           1: the object space has its large objects too\n"
    "  --breaks hard|soft|answer|ignore  which break ends the execution \"long\"\n"
    "  --mark FILE                 made once the execution \"long\" has arrived\n"
    "  --break-times FILE          each break's arrival time is appended to it\n"
    "  --signal 0|1                1: a poll for signals finds one waiting\n"
    "  --code LIST                 serve the code model too; a comma list of plain,\n"
    "                              noreports, conversion, tonel=N, big=N, huge=N,\n"
    "                              mark=FILE\n"
    "  --processes N               N processes in the scheduler's list, each of\n"
    "  --frames F                  F frames (10), every frame with T temporaries\n"
    "  --temps T                   when given\n"
    "  --x509 DIR                  one certificate login instead, its certificates\n"
    "                              written to DIR (an existing folder)\n";

const char kOneAtATime[] =
    "ERROR  the stand-in serves one session at a time and another is logged in: "
    "end it (LOGOUT or EXIT) or start a second stand-in";

}  // namespace

int main(int argc, char **argv) {
  const char *program = "vantor_stand_in";
  std::string portFile, cacheName = "VantorR";
  // vantor's login flags with -q; without it one bit less, taken as well
  // unless --flags asks for one word.
  unsigned flags = 0x230;
  bool flagsGiven = false;
  int idleLimitMs = -1;
  int connections = INT_MAX;
  int passwordKind = 0;
  int refusals = 0;
  int haltOnError = -1;
  uint64_t stringConfiguration = 0;
  bool failInitialize = false;
  bool bigObjects = false;
  VsSessionOptions sessionOptions;
  std::string certDir;
  std::string code;
  peer::PeerCodeOptions codeOptions;
  int processes = -1;
  int frames = 10;
  int temps = -1;
  std::string repositoryState;
  const int status = peer::PeerStandInArgs(
      program, kUsage, argc, argv, [&](const std::string &opt, const std::string &value) {
        // The number options: each with where it goes and its range.
        struct Number {
          const char *name;
          long long min, max;
          std::function<void(long long)> set;
        };
        const Number numbers[] = {
            {"--flags", 0, UINT32_MAX,
             [&](long long n) {
               flags = static_cast<unsigned>(n);
               flagsGiven = true;
             }},
            {"--idle-limit", 0, INT_MAX,
             [&](long long n) { idleLimitMs = n == 0 ? -1 : static_cast<int>(n); }},
            {"--password-kind", INT32_MIN, INT32_MAX,
             [&](long long n) { passwordKind = static_cast<int>(n); }},
            {"--halt-on-error", INT32_MIN, INT32_MAX,
             [&](long long n) { haltOnError = static_cast<int>(n); }},
            {"--refuse-4053", 0, INT_MAX, [&](long long n) { refusals = static_cast<int>(n); }},
            {"--string-configuration", 0, LLONG_MAX,
             [&](long long n) { stringConfiguration = static_cast<uint64_t>(n); }},
            {"--processes", 0, INT_MAX, [&](long long n) { processes = static_cast<int>(n); }},
            {"--frames", 0, INT_MAX, [&](long long n) { frames = static_cast<int>(n); }},
            {"--temps", 0, INT_MAX, [&](long long n) { temps = static_cast<int>(n); }},
            {"--connections", 1, INT_MAX, [&](long long n) { connections = static_cast<int>(n); }},
        };
        for (const Number &number : numbers) {
          if (opt != number.name) continue;
          long long n = 0;
          if (!peer::PeerStandInNumber(program, opt, value, number.min, number.max, &n)) return 2;
          number.set(n);
          return 1;
        }
        if (opt == "--fail-initialize") {
          if (!peer::PeerStandInChoice(program, opt, value, {"0", "1"})) return 2;
          failInitialize = value == "1";
        } else if (opt == "--big-objects") {
          if (!peer::PeerStandInChoice(program, opt, value, {"0", "1"})) return 2;
          bigObjects = value == "1";
        } else if (opt == "--repository-state") {
          const size_t comma = value.find(',');
          const auto flag = [](const std::string &w) { return w == "true" || w == "false"; };
          if (comma == std::string::npos || !flag(value.substr(0, comma)) ||
              !flag(value.substr(comma + 1))) {
            fprintf(stderr, "%s: %s takes FIRST,SECOND, each true or false; not \"%s\"\n", program,
                    opt.c_str(), value.c_str());
            return 2;
          }
          repositoryState = value;
        } else if (opt == "--code") {
          std::string bad;
          if (!peer::PeerCodeOptionsFromText(value, &codeOptions, &bad)) {
            fprintf(stderr,
                    "%s: --code takes a comma list of plain, noreports, conversion, tonel=N, "
                    "big=N, huge=N, mark=FILE; not \"%s\" (\"%s\" is none of them)\n",
                    program, value.c_str(), bad.c_str());
            return 2;
          }
          code = value;
        } else if (opt == "--port-file") {
          if (!peer::PeerStandInName(program, opt, value, "file name")) return 2;
          portFile = value;
        } else if (opt == "--cache-name") {
          cacheName = value;
        } else if (opt == "--x509") {
          if (!peer::PeerStandInName(program, opt, value, "folder")) return 2;
          certDir = value;
        } else {
          return VsSessionOption(program, opt, value, &sessionOptions);
        }
        return 1;
      });
  if (status >= 0) return status;
  const sigset_t stops = peer::PeerStandInBlockStops();
  if (!certDir.empty()) {
    return VsServeX509Login(certDir, portFile, flags, stops);
  }
  peer::PeerSessionConfig sc;
  sc.readTimeoutMs = 60000;
  sc.idleMs = idleLimitMs;
  peer::PeerSession session(sc);
  peer::PeerLoginConfig lc;
  lc.user = "DataCurator";
  lc.password = "swordfish";
  lc.cacheName = cacheName;
  lc.flags = flags;
  if (!flagsGiven) lc.otherFlags = 0x220;
  lc.passwordKind = passwordKind;
  lc.haltOnError = haltOnError;
  lc.refuseLogins = refusals;
  lc.refusal.category = 231169;
  lc.refusal.number = 4053;
  lc.refusal.message = "logins suspended";
  peer::PeerErrorRecord passwordless;
  passwordless.category = 231169;
  passwordless.number = 4051;
  passwordless.message = "a login without a password is not allowed";
  lc.passwordlessRefusal = passwordless;
  lc.vellProcessId = static_cast<int32_t>(getpid());
  lc.clientInThisProcess = false;
  lc.refuseWrongCredentials = true;
  peer::PeerLogin login(session, lc);
  // The session commands' requests first: the stand-in's own scripts win
  // for the same request.
  VsServeSessionRequests(session, sessionOptions);
  // Every execution's flags and environment ("flags/environment") and every
  // other request vantor makes of the session, reported on standard error
  // at the end.
  // The object space first; the tool's own requests are answered over it,
  // and what they do not know is handed to it.
  peer::PeerServeVantorSpace(session, bigObjects);
  VsRecord record;
  VsServeSession(session, record);
  if (stringConfiguration != 0) record.stringConfiguration = stringConfiguration;
  if (!repositoryState.empty()) {
    const size_t comma = repositoryState.find(',');
    auto element = [](const std::string &word) -> uint64_t {
      return word == "true" ? 0x10C : 0x0C;
    };
    session.store().find(231937)->indexed = {element(repositoryState.substr(0, comma)),
                                             element(repositoryState.substr(comma + 1))};
  }
  record.failInitialize = failInitialize;
  std::unique_ptr<peer::PeerCodeModel> model;
  if (!code.empty()) {
    // The model answers the sends and look-ups that vantor's own requests
    // around a login and an execution leave to it.
    model = std::make_unique<peer::PeerCodeModel>(session, codeOptions);
    VsChainMessages(session, record);
  }
  session.on(13, 7, [&record](const peer::PeerCommand &cmd, peer::PeerReply &reply) {
    if (cmd.items.size() > 6) {
      record.executions.push_back(std::to_string(cmd.items[5].asInt()) + "/" +
                                  std::to_string(cmd.items[6].asInt()));
    }
    VsAnswerSource(cmd.items.size() > 2 ? cmd.items[2].asText() : "", reply);
  });
  // The process model answers over the executions above (it ends the
  // session on the execution that kills its process).
  std::unique_ptr<peer::PeerProcessModel> stacks;
  if (processes >= 0) {
    stacks = std::make_unique<peer::PeerProcessModel>(session, processes, frames, temps,
                                                      sessionOptions.mark);
  }
  // Every release request is recorded with its number of references, and
  // reported on standard error at the end.
  std::vector<size_t> releases;
  session.on(54, 1, [&releases](const peer::PeerCommand &cmd, peer::PeerReply &reply) {
    releases.push_back(cmd.items.empty() ? 0 : cmd.items[0].words.size());
    reply.out.result();
  });
  // The one session being served: the launcher asks whether it is logged
  // in before it sends a client on; a stop ends it.
  peer::PeerStandInConnection one;
  const peer::Server::Script loginScript = login.script();
  auto vell = std::make_unique<peer::Server>(
      [&one, &loginScript](peer::Conn &conn) {
        one.begin(conn.fd());
        loginScript(conn);
        one.end();
      },
      connections);
  peer::LauncherConfig toVell = peer::LauncherToPort(vell->port());
  const auto sendOn = toVell.answer;
  toVell.answer = [&one, sendOn](const std::string &request) {
    // One whose client or whose script has closed the connection is
    // ending: the next client is sent on and waits only for that end.
    if (!one.established()) return sendOn(request);
    peer::LauncherAnswer refused;
    refused.reply = std::string(kOneAtATime) + '\0';
    return refused;
  };
  peer::Launcher launcher(toVell);
  if (!portFile.empty() && !peer::LauncherWritePortFile(portFile, launcher.port())) return 1;
  // Said also without a port file: a stand-in run by hand without one could
  // not be reached otherwise.
  printf("stand-in launcher on port %u, session process on port %u\n", launcher.port(),
         vell->port());
  fflush(stdout);
  peer::PeerStandInServe(
      stops, [&vell, connections] { return vell->served() >= connections; },
      connections != INT_MAX);
  // A session still logged in ends now; the report below is written once
  // the server's thread is done with it.
  one.interrupt();
  vell->stop();
  vell.reset();
  launcher.stop();
  fprintf(stderr, "releases:");
  for (size_t n : releases) {
    fprintf(stderr, " %zu", n);
  }
  fprintf(stderr, "\nexecutions:");
  for (const std::string &e : record.executions) {
    fprintf(stderr, " %s", e.c_str());
  }
  fprintf(stderr, "\nrequests: %zu\n", session.commands().size());
  // The pieces a text block was appended in.
  fprintf(stderr, "appends:");
  for (const peer::PeerCommand &cmd : session.commands()) {
    if (cmd.code == 86 && cmd.items.size() > 1) fprintf(stderr, " %zu", cmd.items[1].bytes.size());
  }
  fprintf(stderr, "\n");
  const std::string holder = VsRootHolderReport();
  if (!holder.empty()) fprintf(stderr, "root holder: %s\n", holder.c_str());
  for (const std::string &r : record.sources) {
    fprintf(stderr, "executed: %s\n", r.c_str());
  }
  for (const std::string &r : record.requests) {
    fprintf(stderr, "request: %s\n", r.c_str());
  }
  // The logins served: those refused are reported apart, with why.
  int logins = -static_cast<int>(login.refusals().size());
  for (const peer::PeerCommand &cmd : session.commands()) {
    logins += cmd.code == 0 ? 1 : 0;
  }
  fprintf(stderr, "logins: %d\nlogouts: %d\n", logins, login.logouts());
  for (const std::string &line : VsSessionReport()) {
    fprintf(stderr, "session: %s\n", line.c_str());
  }
  if (stacks) {
    for (const std::string &line : stacks->log()) fprintf(stderr, "process: %s\n", line.c_str());
  }
  if (model) {
    for (const std::string &line : model->log()) fprintf(stderr, "code: %s\n", line.c_str());
  }
  return peer::PeerStandInEnd(login, session);
}
