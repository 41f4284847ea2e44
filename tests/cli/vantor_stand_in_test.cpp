// The stand-in as a user runs it by hand: its usage and its refusal of a
// command line it cannot take, an empty name, a port file or a certificate
// folder it cannot write, serving logins until it is stopped (also with a
// certificate session logged in), and a wrong user, a wrong password and a login
// without a password refused as a session process refuses them; a session
// kept while its user is idle, a second vantor refused at once while a
// session is logged in, and the login flags of vantor with and without -q.
#include <unistd.h>

#include "support/vt_fixture.h"
#include "support/vt_stand_in.h"

namespace {

class VantorStandIn : public VantorTest {
 protected:
  // The stand-in program itself, with args: runs that end by themselves.
  VtRunResult runStandIn(std::vector<std::string> args) const {
    VtRunOptions o = opts(std::move(args));
    o.program = STAND_IN_PATH;
    return VtRun(o);
  }
};

std::string LoginLines(const VtStandIn &peer) {
  return "SET TARNWELL: tarnwell USERNAME: DataCurator PASSWORD: swordfish\nSET VELLNETID: " +
         peer.serviceNrs() + "\nLOGIN\n";
}

// Logs a vantor on a terminal in to the stand-in, as a user would.
bool LogsInAtATerminal(VtTty &tty, const VtStandIn &peer) {
  if (!tty.expect("vantor> ")) return false;
  tty.send(LoginLines(peer));
  return tty.expect("successful login");
}

// A clean report: the stand-in ended by itself or when stopped, with no
// protocol fault and no failure of the session.
void ExpectCleanReport(const VtStandIn &peer, int status, const std::string &counts) {
  EXPECT_EQ(status, 0) << peer.err();
  EXPECT_TRUE(Has(peer.err(), counts)) << peer.err();
  EXPECT_FALSE(Has(peer.err(), "protocol fault")) << peer.err();
}

TEST_F(VantorStandIn, HelpPrintsTheUsage) {
  for (const char *option : {"--help", "-h"}) {
    VtRunResult r = runStandIn({option});
    EXPECT_EQ(r.status, 0) << option;
    EXPECT_TRUE(Has(r.out, "Usage: vantor_stand_in ")) << option << "\n" << r.out;
    // The options a user running it by hand needs, each with what it does.
    for (const char *text : {"--connections N", "--idle-limit MS ends one after MS milliseconds",
                             "With --flags X a login must carry the login flags X exactly"}) {
      EXPECT_TRUE(Has(r.out, text)) << option << ": " << text << "\n" << r.out;
    }
    EXPECT_EQ(r.err, "") << option;
  }
  // An option without its value is refused, never taken for a silent
  // default.
  VtRunResult r = runStandIn({"--port-file"});
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(Has(r.err, "option --port-file needs a value\nUsage: ")) << r.err;
}

// Every option is listed by --help, and a value the stand-in cannot take
// ends it at once (status 2, before it serves) with a message that names
// the option and the value, never taken for 0 (--flags abc once asked for
// flags 0, --connections abc ended at once after no login).
TEST_F(VantorStandIn, ListsEveryOptionAndRefusesAValueItCannotTake) {
  struct Case {
    const char *option;
    const char *bad;  // nullptr: any text is taken
  };
  const Case cases[] = {
      {"--port-file", nullptr},
      {"--cache-name", nullptr},
      {"--flags", "abc"},
      {"--flags", "0x100000000"},
      {"--connections", "abc"},
      {"--connections", "0"},
      {"--idle-limit", "-5"},
      {"--password-kind", "16x"},
      {"--halt-on-error", "1.5"},
      {"--refuse-4053", "-1"},
      {"--string-configuration", "0xg"},
      {"--repository-state", "true"},
      {"--repository-state", "true,maybe"},
      {"--fail-initialize", "yes"},
      {"--big-objects", "2"},
      {"--breaks", "sometimes"},
      {"--mark", nullptr},
      {"--break-times", nullptr},
      {"--signal", "true"},
      {"--code", "plain,bogus"},
      {"--code", "tonel=x"},
      {"--processes", "-1"},
      {"--frames", "many"},
      {"--temps", " 3"},
      {"--x509", nullptr},
  };
  const std::string usage = runStandIn({"--help"}).out;
  const std::string portFile = path("stand_in.port");
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.option) + " " + (c.bad ? c.bad : ""));
    EXPECT_TRUE(Has(usage, std::string("\n  ") + c.option + " ")) << usage;
    if (c.bad == nullptr) continue;
    // The unknown option after it ends at once a stand-in that takes the
    // value without a word, instead of leaving it to serve.
    VtRunResult r = runStandIn({"--port-file", portFile, c.option, c.bad, "--unknown", "1"});
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_TRUE(Has(r.err, std::string("vantor_stand_in: ") + c.option + " takes ")) << r.err;
    EXPECT_TRUE(Has(r.err, std::string("\"") + c.bad + "\"")) << r.err;
    EXPECT_FALSE(VtFileExists(portFile));
  }
}

// A word where an option belongs, and an option whose value is missing, are
// named as they are (a stray word once had the last argument blamed).
TEST_F(VantorStandIn, RefusesAStrayWordAndALoneOptionNamingThem) {
  struct Case {
    std::vector<std::string> args;
    const char *message;
  };
  const Case cases[] = {
      {{"stray", "--port-file", "p"}, "vantor_stand_in: \"stray\" is not an option"},
      {{"--port-file", "p", "stray"}, "vantor_stand_in: \"stray\" is not an option"},
      {{"--port-file", "--connections", "1"}, "vantor_stand_in: option --port-file needs a value"},
      {{"--connections", "1", "--bogus", "1"}, "vantor_stand_in: unknown option --bogus"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.message);
    VtRunResult r = runStandIn(c.args);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_TRUE(Has(r.err, c.message)) << r.err;
    EXPECT_TRUE(Has(r.err, "\nUsage: ")) << r.err;
  }
}

// A port file it cannot write ends it with status 1 and the reason (it once
// ended with no word, and the reader waiting for the file saw nothing).
TEST_F(VantorStandIn, APortFileItCannotWriteIsReported) {
  const std::string portFile = path("no-such-folder/stand_in.port");
  for (const std::vector<std::string> &more :
       {std::vector<std::string>{}, std::vector<std::string>{"--x509", dir_}}) {
    std::vector<std::string> args = {"--port-file", portFile};
    args.insert(args.end(), more.begin(), more.end());
    VtRunResult r = runStandIn(args);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_TRUE(Has(r.err, "vantor_stand_in: cannot write the port file " + portFile + " ("))
        << r.err;
  }
}

// A name left empty (an unset shell variable) is refused before it serves
// (status 2): an empty port file once had it serve with its port written
// nowhere, and an empty --x509 serve the password login instead.  A
// certificate folder it cannot write ends it with status 1 and the reason,
// naming the folder (it once served on without a word, and vantor found no
// certificate there).  None writes a port file.
TEST_F(VantorStandIn, RefusesAnEmptyNameAndACertificateFolderItCannotWrite) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string message;
  };
  const std::string portFile = path("stand_in.port");
  const std::string missing = path("no-such-folder");
  const Case cases[] = {
      {{"--port-file", ""},
       2,
       "vantor_stand_in: --port-file takes a file name, not an empty one\n"},
      {{"--port-file", portFile, "--x509", ""},
       2,
       "vantor_stand_in: --x509 takes a folder, not an empty one\n"},
      {{"--port-file", portFile, "--x509", missing},
       1,
       "vantor_stand_in: cannot write the certificates into the folder " + missing + " (" +
           missing + "/ca.pem): No such file or directory\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.message);
    VtRunOptions o = opts(c.args);
    o.program = STAND_IN_PATH;
    // A stand-in that takes the value serves: the guard ends it.
    o.guardSeconds = 30;
    VtRunResult r = VtRun(o);
    EXPECT_FALSE(r.hung) << r.err;
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_TRUE(Has(r.err, c.message)) << r.err;
    EXPECT_FALSE(VtFileExists(portFile));
  }
}

// Run by hand with --x509 and stopped (Ctrl-C, then in a fresh run
// SIGTERM) while vantor is logged in with its certificate, the stand-in ends
// that session and writes its report at once (it once took neither signal
// and waited for its one login up to ten minutes, and only SIGKILL ended it).
TEST_F(VantorStandIn, StoppedWithACertificateSessionLoggedInItEndsAndReports) {
  for (const bool ctrlC : {true, false}) {
    SCOPED_TRACE(ctrlC ? "Ctrl-C" : "SIGTERM");
    // The certificates go into vantor's folder, where SET CACERT: finds them.
    VtStandIn peer(dir_, 0, "VantorR", 0x24, {"--x509", dir_});
    ASSERT_TRUE(peer.started());
    const std::string nrs = peer.serviceNrs();
    const std::string port = nrs.substr(nrs.find(':') + 1, nrs.find('!', 1) - nrs.find(':') - 1);
    VtTty tty(opts({}));
    ASSERT_TRUE(tty.expect("vantor> ")) << tty.output();
    tty.send("SET CACERT: ca.pem CERT: client.pem KEY: client.key\nSET NEXIL: 127.0.0.1:" + port +
             "\nLOGIN\n");
    ASSERT_TRUE(tty.expect("successful login")) << tty.output();
    ASSERT_TRUE(tty.waitUntilReading()) << tty.output();
    ExpectCleanReport(peer, ctrlC ? peer.interrupt() : peer.stop(), "x509 logouts: 0\n");
    tty.send("RUN\n3 + 4\n%\n");
    EXPECT_TRUE(tty.expect("4137")) << tty.output();
    tty.send("EXIT\n");
    tty.wait();
  }
}

// Without --connections it serves one login after another until it is
// stopped.  A login as another user, with a wrong password or without a
// password is refused as a session process refuses it (error 4051), and
// counted apart from the logins, with why; none is a protocol fault (a
// wrong user once was, which says that vantor sent something wrong).
TEST_F(VantorStandIn, ServesUntilStoppedAndRefusesAWrongLogin) {
  VtStandIn peer(dir_, 0);
  ASSERT_TRUE(peer.started());
  const std::string net = "SET VELLNETID: " + peer.serviceNrs() + "\n";
  const std::string login =
      "SET TARNWELL: tarnwell USERNAME: DataCurator PASSWORD: swordfish\n" + net + "LOGIN\n";
  for (int round = 0; round < 2; ++round) {
    VtRunResult r = run({"-q"}, login + "RUN\n3 + 4\n%\nEXIT\n");
    EXPECT_TRUE(Has(r.out, "3 + 4\n%\n7\n")) << round << "\n" << r.out;
    EXPECT_EQ(r.status, 0) << round << "\n" << r.out;
  }
  struct Refused {
    const char *credentials;
    const char *message;
  };
  const Refused refused[] = {
      {"USERNAME: DataCurator", "a login without a password is not allowed"},
      {"USERNAME: Bob PASSWORD: swordfish", "the userId/password combination is invalid"},
      {"USERNAME: DataCurator PASSWORD: guess", "the userId/password combination is invalid"},
  };
  for (const Refused &c : refused) {
    VtRunResult r = run({"-q"}, std::string("SET TARNWELL: tarnwell ") + c.credentials + "\n" +
                                    net + "LOGIN\nERRORCOUNT\nEXIT\n");
    EXPECT_TRUE(Has(r.out, "Number: 4051")) << c.credentials << "\n" << r.out;
    EXPECT_TRUE(Has(r.out, c.message)) << c.credentials << "\n" << r.out;
  }
  EXPECT_EQ(peer.stop(), 0) << peer.err();
  EXPECT_TRUE(Has(peer.err(), "logins: 2\nlogouts: 2\n")) << peer.err();
  EXPECT_TRUE(Has(peer.err(),
                  "refused logins: 3\n"
                  "refused login: no password (4051)\n"
                  "refused login: user \"Bob\" is not the stand-in's \"DataCurator\"\n"
                  "refused login: a wrong password (the TLS-SRP handshake failed)\n"))
      << peer.err();
  EXPECT_FALSE(Has(peer.err(), "protocol fault")) << peer.err();
}

// Run by hand (no --connections, no --flags), a session stays while its
// user reads HELP or thinks: more than a minute without a request (the
// stand-in once ended a session after 60 s) and the next RUN answers.
TEST_F(VantorStandIn, ByHandASessionOutlivesAMinuteWithoutARequest) {
  VtStandIn peer(dir_, 0, "VantorR", 0);
  ASSERT_TRUE(peer.started());
  VtTty tty(opts({"-q"}));
  ASSERT_TRUE(LogsInAtATerminal(tty, peer)) << tty.output();
  ASSERT_TRUE(tty.waitUntilReading()) << tty.output();
  sleep(65);
  tty.send("RUN\n3 + 4\n%\n");
  EXPECT_TRUE(tty.expect("\r\n7\r\n")) << tty.output();
  tty.send("EXIT\n");
  EXPECT_EQ(tty.wait(), 0) << tty.output();
  ExpectCleanReport(peer, peer.stop(), "logins: 1\nlogouts: 1\n");
}

// A stand-in stopped while a session is logged in ends that session and
// writes its report, rather than waiting for a client that may never come
// back.
TEST_F(VantorStandIn, StoppedWhileASessionIsLoggedInItEndsAndReports) {
  VtStandIn peer(dir_, 0, "VantorR", 0);
  ASSERT_TRUE(peer.started());
  VtTty tty(opts({"-q"}));
  ASSERT_TRUE(LogsInAtATerminal(tty, peer)) << tty.output();
  ASSERT_TRUE(tty.waitUntilReading()) << tty.output();
  ExpectCleanReport(peer, peer.stop(), "logins: 1\nlogouts: 0\n");
  tty.send("RUN\n3 + 4\n%\n");
  EXPECT_TRUE(tty.expect("4137")) << tty.output();
}

// A test that asks for an idle limit gets it: the session is ended once
// the client has been silent that long, and the stand-in (one connection)
// ends with it.
TEST_F(VantorStandIn, AnIdleLimitAskedForEndsASilentSession) {
  VtStandIn peer(dir_, 1, "VantorR", 0x230, {"--idle-limit", "200"});
  ASSERT_TRUE(peer.started());
  VtTty tty(opts({"-q"}));
  ASSERT_TRUE(LogsInAtATerminal(tty, peer)) << tty.output();
  ExpectCleanReport(peer, peer.wait(), "logins: 1\nlogouts: 0\n");
  tty.send("RUN\n3 + 4\n%\n");
  EXPECT_TRUE(tty.expect("4137")) << tty.output();
}

// One session at a time: while a vantor is logged in, a second one's LOGIN
// is refused at once with the reason (it once waited for its reply until it
// gave up); the first goes on, and once it has ended the next logs in.
TEST_F(VantorStandIn, ASecondVantorIsRefusedAtOnceWhileASessionIsLoggedIn) {
  VtStandIn peer(dir_, 0, "VantorR", 0);
  ASSERT_TRUE(peer.started());
  VtTty first(opts({"-q"}));
  ASSERT_TRUE(LogsInAtATerminal(first, peer)) << first.output();
  ASSERT_TRUE(first.waitUntilReading()) << first.output();
  VtRunResult second = run({"-q"}, LoginLines(peer) + "EXIT\n");
  EXPECT_TRUE(Has(second.out,
                  "the stand-in serves one session at a time and another is "
                  "logged in"))
      << second.out;
  EXPECT_FALSE(Has(second.out, "successful login")) << second.out;
  first.send("RUN\n3 + 4\n%\n");
  EXPECT_TRUE(first.expect("\r\n7\r\n")) << first.output();
  first.send("EXIT\n");
  EXPECT_EQ(first.wait(), 0) << first.output();
  VtRunResult third = run({"-q"}, LoginLines(peer) + "RUN\n3 + 4\n%\nEXIT\n");
  EXPECT_TRUE(Has(third.out, "3 + 4\n%\n7\n")) << third.out;
  EXPECT_EQ(third.status, 0) << third.out;
  ExpectCleanReport(peer, peer.stop(), "logins: 2\nlogouts: 2\n");
}

// Without --flags the stand-in takes the login flags of vantor with and
// without -q (the banner option changes one bit); --flags asks for one
// word exactly, and the other is then a protocol fault.
TEST_F(VantorStandIn, TakesTheLoginFlagsOfVantorWithAndWithoutQuiet) {
  struct Case {
    const char *name;
    std::vector<std::string> args;
    unsigned flags;  // 0: no --flags
    const char *fault;
  };
  const Case cases[] = {
      {"-q, no --flags", {"-q"}, 0, nullptr},
      {"no -q, no --flags", {}, 0, nullptr},
      {"no -q, --flags of -q", {}, 0x230, "protocol fault: request 0: flags 544, not 560"},
      {"-q, --flags without -q", {"-q"}, 0x220, "protocol fault: request 0: flags 560, not 544"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string peerDir = VtScratchDir();
    VtStandIn peer(peerDir, 1, "VantorR", c.flags);
    ASSERT_TRUE(peer.started());
    VtRunResult r = run(c.args, LoginLines(peer) + "RUN\n3 + 4\n%\nEXIT\n");
    EXPECT_TRUE(Has(r.out, "3 + 4\n%\n7\n")) << r.out;
    const int status = peer.wait();
    if (c.fault == nullptr) {
      ExpectCleanReport(peer, status, "logins: 1\nlogouts: 1\n");
    } else {
      EXPECT_EQ(status, 1) << peer.err();
      EXPECT_TRUE(Has(peer.err(), c.fault)) << peer.err();
    }
    VtRemoveDir(peerDir);
  }
}

}  // namespace
