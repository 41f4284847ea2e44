// Secrets typed to vantor: the words that commands take as passwords or as
// a debugging token never appear in the echo, in IFERR's listing and replay
// or in output files; the host settings belong to a password login.
#include "support/vt_fixture.h"
#include "vt_text.h"

namespace {

// VtMaskSecrets is checked alone here, one typed line in and its echo out. A masked word keeps its
// length as stars, so "swordfish" (9 characters) becomes nine stars and "pw" becomes two.
TEST(VtMaskSecrets, HidesWhatTheCommandsTakeAsSecrets) {
  struct Case {
    const char *name;
    const char *line;
    const char *echoed;
  };
  // Masking follows each command's argument order, not the words themselves. The word after an
  // option is taken as its value even when that word reads like an option, and quotes around an
  // option still count. Masking goes on after EXEC's % text, across ';' and inside IFERR and
  // IFERROR. A misspelt command, a missing token and REMARK's text stay as typed.
  const Case cases[] = {
      {"a user name that reads like the password option",
       "SET USERNAME: PASSWORD: PASSWORD: swordfish",
       "SET USERNAME: PASSWORD: PASSWORD: *********"},
      {"a repository name that reads like the host password option",
       "SET TARNWELL: HOSTPASSWORD: HOSTPASSWORD: hp",
       "SET TARNWELL: HOSTPASSWORD: HOSTPASSWORD: **"},
      {"ENVVAR takes a name and a value", "SET ENVVAR PASSWORD: x PASSWORD: pw",
       "SET ENVVAR PASSWORD: x PASSWORD: **"},
      {"a password that reads like an option", "SET PASSWORD: USERNAME: bob",
       "SET PASSWORD: ********* bob"},
      {"a quoted option word", "SET 'PASSWORD:' pw", "SET 'PASSWORD:' **"},
      {"an option the command refuses", "SET FOO PASSWORD: pw", "SET FOO PASSWORD: **"},
      {"the command after EXEC's text", "EXEC 3 + 4 % SET PASSWORD: pw",
       "EXEC 3 + 4 % SET PASSWORD: **"},
      {"DEBUGVELL's token", "DEBUGVELL 1234 987654321", "DEBUGVELL 1234 *********"},
      {"a quoted token, any case", "debugvell 1 '42'", "debugvell 1 ****"},
      {"several commands", "TIME; DEBUGVELL 7 55;SET PASSWORD: a",
       "TIME; DEBUGVELL 7 **;SET PASSWORD: *"},
      {"a numbered IFERR", "IFERR 1 DEBUGVELL 7 55", "IFERR 1 DEBUGVELL 7 **"},
      {"IFERROR", "IFERROR SET USERNAME: PASSWORD: PASSWORD: x",
       "IFERROR SET USERNAME: PASSWORD: PASSWORD: *"},
      {"no token given", "DEBUGVELL 1", "DEBUGVELL 1"},
      {"not the command", "DEBUGVEL 1 2", "DEBUGVEL 1 2"},
      {"a remark's text", "REMARK DEBUGVELL 1 2", "REMARK DEBUGVELL 1 2"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(VtMaskSecrets(c.line), c.echoed) << c.name;
  }
}

class VantorSecrets : public VantorTest {};

// Each secret takes another road. DEBUGVELL is typed directly, and INPUT ignores the rest of its
// line after ';'. A user name reads like the password option, and two IFERR commands are listed by
// IFERR_LIST and replayed after the unknown command "nosuch" fails.
TEST_F(VantorSecrets, NeverReachTheTerminalOrAnOutputFile) {
  VtRunResult r = run({"-q"},
                      "OUTPUT PUSH out.txt\n"
                      "DEBUGVELL 5 987654321\n"
                      "INPUT none.vtr; SET PASSWORD: tuna\n"
                      "SET USERNAME: PASSWORD: PASSWORD: swordfish\n"
                      "IFERR 1 DEBUGVELL 6 123454321\n"
                      "IFERR 2 SET TARNWELL: PASSWORD: PASSWORD: marlin\n"
                      "IFERR_LIST\nnosuch\nOUTPUT POP\nSTATUS\n");
  // OUTPUT PUSH copies what is shown into out.txt until OUTPUT POP, so the file and the terminal
  // must both pass the same checks.
  std::string file = VtReadFile(path("out.txt"));
  for (const std::string &text : {r.out, file}) {
    for (const char *secret : {"987654321", "123454321", "swordfish", "marlin", "tuna"}) {
      EXPECT_FALSE(Has(text, secret)) << secret << "\n" << text;
    }
    EXPECT_TRUE(Has(text, "DEBUGVELL 5 *********\n")) << text;
    // The ignored remainder is quoted back in the warning, so its password has to be masked there
    // too ("tuna" gives four stars).
    EXPECT_TRUE(Has(text, " WARNING, ignoring remainder of line ('; SET PASSWORD: ****')\n"))
        << text;
    // The listing puts two spaces after the IFERR number, and the replay line is written in lower
    // case with a trailing space. The mask keeps the length in both, so "marlin" gives six stars.
    EXPECT_TRUE(Has(text, "IFERR 1  DEBUGVELL 6 *********\n")) << text;
    EXPECT_TRUE(Has(text, "vantor > exec iferr 2 : SET TARNWELL: PASSWORD: PASSWORD: ****** \n"))
        << text;
  }
  // The values went where SET puts them.
  EXPECT_TRUE(Has(r.out, "UserName___________ 'PASSWORD:'\nPassword __________ (set)\n")) << r.out;
}

// Each case first sets a certificate and then one host setting. STATUS shows the certificate block
// only while the certificate login is still chosen; otherwise it shows the connection block.
TEST_F(VantorSecrets, HostSettingsLeaveTheCertificateLogin) {
  struct Case {
    const char *name;
    const char *line;
    bool x509After;
  };
  // A host password, typed on the line or answered at the prompt on the next input line, moves to
  // the password login, and so does a host user name. Clearing the host user name with '*' keeps
  // the certificate login.
  const Case cases[] = {
      {"host password", "SET HOSTPASSWORD: hp", false},
      {"host password, prompted", "SET HOSTPASSWORD:\nhp", false},
      {"host user", "SET HOSTUSERNAME: hu", false},
      {"host user cleared", "SET HOSTUSERNAME: *", true},
  };
  for (const Case &c : cases) {
    VtRunResult r = run({"-q"}, std::string("SET CERT: /c.pem\n") + c.line + "\nSTATUS\n");
    EXPECT_EQ(Has(r.out, "\nX509 Login Certificate Information:\n"), c.x509After) << c.name << "\n"
                                                                                  << r.out;
    EXPECT_EQ(Has(r.out, "\nConnection Information:\n"), !c.x509After) << c.name << "\n" << r.out;
    // The VellNetId is listed only under the password login; the script never sets it, so the
    // value checked is the one STATUS shows before any SET VELLNETID.
    if (!c.x509After) {
      EXPECT_TRUE(Has(r.out, "VellNetId__________ 'vellnetobject'\n")) << c.name << "\n" << r.out;
    }
  }
}

}  // namespace
