// LOGIN's settings: the flags and password kind the session process sees,
// what is missing, the retry while logins are suspended, and the SET rows
// that choose the kind of login.
#include "support/vt_fixture.h"
#include "support/vt_stand_in.h"

namespace {

// Runs the login tests with the VantorTest fixture.
class VantorLogin : public VantorTest {};

std::string settings(const VtStandIn &peer) {
  return "SET TARNWELL: tarnwell USERNAME: DataCurator PASSWORD: swordfish\nSET VELLNETID: " +
         peer.serviceNrs() + "\n";
}

// Worked flags: quiet 0x230 against 0x220 without -q means -q adds 0x10. JWTPASSWORD adds 0x800
// (0xA30) and password kind 16. After ONETIME, JWT still gives exactly JWT's flags, and ONETIME
// switched off returns to the plain 0x230.
TEST_F(VantorLogin, SettingsChooseTheFlagsAndPasswordKindThePeerSees) {
  struct Case {
    const char *what;
    std::vector<std::string> args;
    std::string set;  // after the password settings
    unsigned flags;   // request 0's flag word (the library adds 0x200)
    int kind;         // request 177's password kind
    const char *line;
  };
  const Case cases[] = {
      {"not quiet", {}, "", 0x220, 0, "successful login\n"},
      {"quiet", {"-q"}, "", 0x230, 0, nullptr},
      {"jwt", {"-q"}, "SET JWTPASSWORD: on\n", 0xA30, 16, nullptr},
      {"jwt after one-time", {"-q"}, "SET ONETIME on\nSET JWTPASSWORD: ON\n", 0xA30, 16, nullptr},
      {"one-time switched off", {"-q"}, "SET ONETIME on\nSET ONETIME off\n", 0x230, 0, nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    VtStandIn peer(dir_, 1, "VantorR", c.flags, {"--password-kind", std::to_string(c.kind)});
    ASSERT_TRUE(peer.started());
    VtRunResult r = run(c.args, settings(peer) + c.set + "LOGIN\nEXIT\n");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(Has(r.out, "Logging out session 1.\n")) << r.out;
    // Only the run without -q prints the login message, so quiet cases have no line to look for.
    if (c.line != nullptr) {
      EXPECT_TRUE(Has(r.out, c.line)) << r.out;
    }
    EXPECT_EQ(peer.wait(), 0) << peer.err();
  }
}

// With ENVPASSWORD or FILEPASSWORD on, PASSWORD: names the variable or the
// file that holds the password; the stand-in accepts only the password itself.
TEST_F(VantorLogin, PasswordFromAVariableOrAFile) {
  file("pw.txt", "swordfish\n");
  // Worked flags: the variable adds 0x2000 to 0x230 and the file adds 0x1000. With both switched
  // on, only the file's 0x1000 remains, so FILEPASSWORD replaces ENVPASSWORD rather than adding to
  // it.
  const struct {
    const char *what;
    std::string set;
    unsigned flags;  // request 0's flag word
  } cases[] = {
      {"variable", "SET ENVPASSWORD ON\nSET PASSWORD: TW_VANTOR_TEST_PW\n", 0x2230},
      {"file", "SET FILEPASSWORD ON\nSET PASSWORD: pw.txt\n", 0x1230},
      {"file after variable", "SET ENVPASSWORD ON\nSET FILEPASSWORD ON\nSET PASSWORD: pw.txt\n",
       0x1230},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    VtStandIn peer(dir_, 1, "VantorR", c.flags);
    ASSERT_TRUE(peer.started());
    VtRunOptions o = opts({"-q"}, settings(peer) + c.set + "LOGIN\nRUN\n3 + 4\n%\nEXIT\n");
    o.env.push_back({"TW_VANTOR_TEST_PW", "swordfish"});
    VtRunResult r = VtRun(o);
    // A login refused before it connects leaves the stand-in waiting: it is
    // only waited for after a session came into being.
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    // The echoed RUN followed by 7 shows that the session came up and ran code.
    EXPECT_TRUE(Has(r.out, "3 + 4\n%\n7\n")) << r.out;
    EXPECT_EQ(peer.wait(), 0) << peer.err();
  }
}

TEST_F(VantorLogin, MissingSettingsAreListedForBothKindsOfLogin) {
  const struct {
    std::string set;
    std::string text;
  } cases[] = {
      {"",
       "You must give\na Tarnwell server name,\nand a Tarnwell user name\nwith the SET command\n"},
      {"SET VELLNETID: ''\n",
       "You must give\na Tarnwell server name,\na Tarnwell user name,\nand a VellNetId\n"
       "with the SET command\n"},
      {"SET TARNWELL: t USERNAME: u ONETIMEPASSWORD ON\n",
       "You must give\na Login token\nwith the SET command\n"},
      {"SET TARNWELL: t USERNAME: u JWTPASSWORD: ON\n",
       "You must give\na JSON Web Token\nwith the SET command\n"},
      {"SET CERT: c.pem\n",
       "You must give\nan X509 CA certificate filename,\na private key filename,\n"
       "and a nexil hostname/IP address and a nexil name/port\nwith the SET command\n"},
      {"SET KEY: k.pem CACERT: ca.pem CERT: c.pem NEXIL: 5000\n",
       "You must give\na nexil hostname/IP address and a nexil name/port\nwith the SET command\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.set);
    VtRunResult r = run({"-q"}, c.set + "LOGIN\nEXIT\n");
    // The list follows the echoed LOGIN directly. EXIT without a number still ends with 1, because
    // the refused LOGIN was counted.
    EXPECT_TRUE(Has(r.out, "LOGIN\n" + c.text)) << r.out;
    EXPECT_EQ(r.status, 1) << r.out;
  }
}

TEST_F(VantorLogin, SuspendedLoginsAreTriedAgainOnceASecond) {
  VtStandIn peer(dir_, 3, "VantorR", 0x230, {"--refuse-4053", "2"});
  ASSERT_TRUE(peer.started());
  VtRunResult r = run({"-q"}, settings(peer) + "LOGIN\nRUN\n2 + 2\n%\nEXIT\n");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  const std::string retry =
      "login failed due to error 4053(logins suspended), retrying for 20 seconds\n";
  size_t at = r.out.find(retry);
  ASSERT_NE(at, std::string::npos) << r.out;
  EXPECT_EQ(r.out.find(retry, at + 1), std::string::npos) << "written once\n" << r.out;
  EXPECT_TRUE(Has(r.out, "2 + 2\n%\n4\n")) << r.out;
  EXPECT_EQ(peer.wait(), 0) << peer.err();
}

TEST_F(VantorLogin, CertificateLoginThroughTheLauncher) {
  // The stand-in writes ca.pem, client.pem and client.key into the folder.
  VtStandIn peer(dir_, 1, "VantorR", 0x24, {"--x509", dir_});  // 32, and 4 for a certificate
  ASSERT_TRUE(peer.started());
  // Takes the text after the first ':' of the service numbers as the port, then cuts it at any '!'
  // below.
  const std::string port = peer.serviceNrs().substr(peer.serviceNrs().find(':') + 1);
  VtRunResult r =
      run({}, "SET CACERT: ca.pem CERT: client.pem KEY: client.key\nSET NEXIL: 127.0.0.1:" +
                  port.substr(0, port.find('!')) + "\nLOGIN\nEXIT\n");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(Has(r.out, "\nsuccessful login\n")) << r.out;
  EXPECT_TRUE(Has(r.out, "Logging out session 1.\n")) << r.out;
  EXPECT_EQ(peer.wait(), 0) << peer.err();
  EXPECT_TRUE(Has(peer.err(), "x509 logouts: 1\n")) << peer.err();
}

TEST_F(VantorLogin, LoginKindRowsCheckTheirValues) {
  // 'maybe' is refused. While SOLOLOGIN is on, KEY, JWTPASSWORD and TARNWELL are refused. SOLO,
  // the shortened name, turns it off, after which KEY is taken without a message.
  VtRunResult r = run({"-q"},
                      "SET ONETIMEPASSWORD maybe\nSET SOLOLOGIN ON\n"
                      "SET KEY: k.pem\nSET JWTPASSWORD: ON\nSET TARNWELL: t\nSET SOLO OFF\n"
                      "SET KEY: k.pem\nEXIT\n");
  EXPECT_TRUE(Has(r.out, "argument to 'SET ONETIMEPASSWORD' must be ON or OFF\n")) << r.out;
  EXPECT_TRUE(Has(r.out, "SET KEY not allowed after SET SOLOLOGIN ON\n")) << r.out;
  EXPECT_TRUE(Has(r.out, "SET JWTPASSWORD not allowed after SET SOLOLOGIN ON\n")) << r.out;
  EXPECT_TRUE(Has(r.out, "SET TARNWELL not allowed after SET SOLOLOGIN ON\n")) << r.out;
  EXPECT_TRUE(Has(r.out, "vantor> SET KEY: k.pem\nvantor> EXIT\n")) << "accepted once solo is off\n"
                                                                    << r.out;
}

TEST_F(VantorLogin, NexilValuesAreChecked) {
  VtRunResult r = run({"-q"},
                      "SET NEXIL: host:-x\nSET NEXIL: host:0\nSET NEXIL: host:65536\n"
                      "SET NEXIL: host:5000\nSET NEXIL: ''\nSET NEXIL: host:name\n"
                      "ERRORCOUNT\nEXIT\n");
  EXPECT_TRUE(Has(r.out, "SET NEXIL: host:-x\nExpected format: NEXIL: hostOrIp:portOrNexilName\n"))
      << r.out;
  EXPECT_TRUE(Has(r.out, "SET NEXIL: host:0\nport number must be an intenger in range 1..65535\n"))
      << r.out;
  EXPECT_TRUE(
      Has(r.out, "SET NEXIL: host:65536\nport number must be an intenger in range 1..65535\n"))
      << r.out;
  EXPECT_TRUE(Has(r.out,
                  "SET NEXIL: host:5000\nvantor> SET NEXIL: ''\nvantor> SET NEXIL: "
                  "host:name\nvantor> ERRORCOUNT\n3\n"))
      << r.out;
}

TEST_F(VantorLogin, PauseForDebugNumberGoesWithTheNextLogin) {
  VtStandIn peer(dir_, 1, "VantorR", 0x230, {"--halt-on-error", "3"});
  ASSERT_TRUE(peer.started());
  VtRunResult r = run({"-q"}, "PAUSEFORDEBUG 3\nPAUSEFORDEBUG\nVANTORPAUSEFORDEBUG 2\n" +
                                  settings(peer) + "LOGIN\nPAUSEFORDEBUG x\nEXIT\n");
  EXPECT_TRUE(Has(r.out, "Logging out session 1.\n")) << r.out;
  EXPECT_TRUE(Has(r.out, "PAUSEFORDEBUG x\nExpected a numeric argument.\n")) << r.out;
  EXPECT_EQ(peer.wait(), 0) << peer.err();
}

TEST_F(VantorLogin, DebugVellChecksItsArguments) {
  // Process 1 never serves a debugger, so the connection itself fails.
  VtRunResult r = run({"-q"},
                      "DEBUGVELL 0 5\nDEBUGVELL 5 0\nDEBUGVELL 5 -2\nDEBUGVELL\n"
                      "DEBUGVELL 1 99\nERRORCOUNT\nEXIT\n");
  EXPECT_TRUE(Has(r.out, "DEBUGVELL 0 5\nERROR, processId argument must be > 0\n")) << r.out;
  EXPECT_TRUE(Has(r.out, "DEBUGVELL 5 0\nERROR, debugToken argument must be > 0\n")) << r.out;
  EXPECT_TRUE(Has(r.out, "DEBUGVELL 5 -2\nERROR, debugToken argument must be > 0\n")) << r.out;
  EXPECT_TRUE(Has(r.out, "DEBUGVELL\nExpected a numeric argument.\n")) << r.out;
  EXPECT_TRUE(Has(r.out, "ERROR, socket connect to vell failed\n")) << r.out;
  // The four refused argument lists plus the failed connect for the valid DEBUGVELL 1 99 make five
  // errors.
  EXPECT_TRUE(Has(r.out, "ERRORCOUNT\n5\n")) << r.out;
}

TEST_F(VantorLogin, DebugVellRefusesTheToolsOwnProcess) {
  // The shell that SHELL starts is a child of vantor: $PPID is its id.
  VtRunResult r = run({"-q"}, "SHELL echo DEBUGVELL $PPID 7 > own.vtr\nINPUT own.vtr\nEXIT\n");
  EXPECT_TRUE(Has(r.out, "ERROR, cannot debug this vantor process\n")) << r.out;
}

}  // namespace
