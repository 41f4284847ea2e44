// SET's table and STATUS's layouts before login, and the rows that act on
// sessions after it (SESSION:, TRANSACTIONMODE, CLASS:, COMPILE_ENV:).
#include <sys/stat.h>

#include "support/vt_fixture.h"
#include "support/vt_stand_in.h"

namespace {

// Empty subclass that gives these tests their own suite name while keeping VantorTest's setup.
class VantorSettings : public VantorTest {};

// The lines of text from the line that starts with from up to (without)
// the line that starts with to.
std::string between(const std::string &text, const std::string &from, const std::string &to) {
  size_t a = text.find(from);
  // Returns a marker rather than an empty string, so a failed comparison shows which start text
  // was missing.
  if (a == std::string::npos) return "<" + from + " not found>";
  // The search for `to` begins just past `from`, so an earlier occurrence of `to` is ignored.
  size_t b = text.find(to, a + from.size());
  // With no `to` after it, the rest of the text is returned; for example between("x A1 B2", "A",
  // "B") gives "A1 ".
  return text.substr(a, b == std::string::npos ? std::string::npos : b - a);
}

// Feeds every case to one process, then uses STATUS to confirm which values were kept.
TEST_F(VantorSettings, TheTableItsAmbiguitiesAndItsRanges) {
  struct Case {
    const char *line;
    // Exact text expected between the echoed line and the next prompt; an empty string means the
    // command printed nothing.
    const char *output;
  } cases[] = {
      {"SET", "An argument is missing to the SET command.\n"},
      {"SET C",
       "argument could be any of  CACERT: CACHENAME: CATEGORY: CERT: CLASS: COMPILE_ENV:\n"},
      {"SET CA", "argument could be any of CACERT: CACHENAME: CATEGORY: \n"},
      {"SET E",
       "argument could be any of  EDITORNAME: ENABLEREMOVEALL ENVVAR EXTRAVELLARGS: ENVPASSWORD\n"},
      {"SET EN", "argument could be any of ENVVAR ENVPASSWORD\n"},
      {"SET ENV", "argument could be any of ENVVAR ENVPASSWORD\n"},
      {"SET VE", "argument could be any of  VELLNETID:  TARNWELL: \n"},
      {"SET HO", "argument could be any of  HOSTPASSWORD:  HOSTUSERNAME:\n"},
      {"SET JW", "argument could be any of  JWTPASSWORD: JWTJSONFILENAME:\n"},
      {"SET N", "argument could be any of  NEXIL: NRSDEFAULTS:\n"},
      {"SET L", "argument could be any of  LEVEL: LIMIT: LOGFILE:\n"},
      {"SET LI", "argument could be any of  LIMIT:  LISTWINDOW \n"},
      {"SET S", "argument could be any of  SESSION: SOURCESTRINGCLASS STACKPAD HOLT\n"},
      {"SET ST", "argument could be any of  STACKPAD HOLT\n"},
      {"SET TRA", "argument could be any of TRAIT: TRANSACTIONMODE \n"},
      {"SET HOL", "ERROR: The SET option HOL is invalid.\n"},
      {"SET FOO", "ERROR: The SET option FOO is invalid.\n"},
      {"SET T x", ""},
      {"SET TAB 0", "illegal size for SET TAB\n"},
      {"SET TAB 17", "illegal size for SET TAB\n"},
      {"SET LEVEL: 32768", "illegal size for SET LEVEL:\n"},
      {"SET LIMIT: -1", "illegal size for SET LIMIT:\n"},
      {"SET LISTWINDOW 1025", "size not within 0..1024 inclusive for SET LISTWINDOW\n"},
      {"SET STACKPAD 257", "size not within 0..256 inclusive for SET STACKPAD\n"},
      {"SET SESSIONINIT maybe", "value for SESSIONINIT must be ON or OFF\n"},
      {"SET SINGLECOLUMN x", "value for SINGLECOLUMN must be ON or OFF\n"},
      {"SET SOURCESTRINGCLASS x", "arg to SOURCESTRINGCLASS  must be String or Unicode16\n"},
      {"SET NEXIL: 70000", "port number must be an intenger in range 1..65535\n"},
      {"SET COMPILE_ENV: 3", "You must be logged in to set this value\n"},
      {"SET CLASS: Array", "You must be logged in to set this value\n"},
      {"SET TRANSACTIONMODE AUTOBEGIN", "transaction mode is unchanged\n"},
      {"SET TRANSACTIONMODE x",
       "argument must be one of   autoBegin manualBegin transactionless\n"},
      {"SET INCONVERSION",
       "SET INCONVERSION is only valid in vantor -l, this is a vantor -r process\n"},
      {"SET CACHENAME: abcdefghijabcdefghijabcdefghijabcdefghij",
       "WARNING, truncating value of cachename to abcdefghijabcdefghijabcdefghija\n"},
      {"SET TAB 1 TAB 16 LEVEL: -5 LIMIT: 100 LISTWINDOW 0 STACKPAD 256", ""},
  };
  std::string input;
  // All cases go into one input, so they run in order and share state; the truncated CACHENAME and
  // the last multi-option line are both still visible in the final STATUS.
  for (const Case &c : cases) input += std::string(c.line) + "\n";
  VtRunResult r = run({"-q"}, input + "STATUS\nEXIT 0\n");
  for (const Case &c : cases) {
    std::string echo = "vantor> " + std::string(c.line) + "\n";
    // Echo, output and the next prompt must be adjacent, so any extra text after a case makes it
    // fail.
    EXPECT_TRUE(Has(r.out, echo + c.output + "vantor> ")) << c.line << "\n" << r.out;
  }
  // The last case set several options on one line, and STATUS shows its values, so a single SET
  // takes many options; LEVEL: -5 is accepted although LEVEL: 32768 is refused.
  EXPECT_TRUE(Has(r.out, " display level: -5\n byte limit: 100 lev1bytes: 100\n")) << r.out;
  // TAB 16 replaced the TAB 1 given earlier on the same line.
  EXPECT_TRUE(Has(r.out,
                  " listwindow: 0\n stackpad: 256 singlecolumn: Off autostacksave Off\n"
                  " tab (ctl-H) equals 16 spaces when listing method source\n"))
      << r.out;
  // SET T x printed nothing, so only STATUS can show where its value went.
  EXPECT_TRUE(Has(r.out, "Holt_______________ 'x'\n")) << "SET T selects TARNWELL:\n" << r.out;
  // The 40-character value was cut to the 31 characters shown here.
  EXPECT_TRUE(Has(r.out, "CacheName__________ 'abcdefghijabcdefghijabcdefghija'\n")) << r.out;
}

// Three STATUS calls show the three layouts: password login, certificate login after CERT:, and
// solo login after SOLOLOGIN ON.
TEST_F(VantorSettings, StatusInItsThreeLayouts) {
  VtRunResult r = run({"-q"},
                      "SET USERNAME: amy PASSWORD: pw HOSTUSERNAME: h HOSTPASSWORD: hp\n"
                      "SET HOLT repo NEXIL: 4321\nSTATUS\n"
                      "SET CERT: /c.pem KEY: /k.pem CACERT: /ca.pem\nSTATUS\n"
                      "SET USERNAME: bob SOLOLOGIN ON\nSTATUS\nSET KEY: /k2.pem\nEXIT 0\n");
  // The settings block that opens every STATUS; all values are defaults because no display option
  // was changed.
  const std::string head =
      "\nCurrent settings are:\n display level: 0\n byte limit: 0 lev1bytes: 100\n omit bytes\n"
      " include deprecated methods in lists of methods\n display instance variable names\n"
      " display oops  omit alloops  omit stacktemps  display origin  display versionedclassnames\n"
      " oop limit: 0\n omit automatic result checks\n omit interactive pause on errors\n"
      " omit interactive pause on warnings\n listwindow: 20\n"
      " stackpad: 45 singlecolumn: Off autostacksave Off\n"
      " tab (ctl-H) equals 8 spaces when listing method source\n transactionmode  autoBegin\n"
      " not using line editor\nEditorName________ \nCompilationEnv____ 0\n"
      "SourceStringClass    String\nfileformat           8bit\nSessionInit          On\n"
      "EnableRemoveAll      On\nCacheName__________ 'VantorR'\n";
  // Passwords appear only as (set); both NRS lines are built from Nexil 4321, and the Holt line
  // also uses the Holt value repo.
  EXPECT_TRUE(Has(r.out, "vantor> STATUS\n" + head +
                             "\nConnection Information:\n"
                             "UserName___________ 'amy'\nPassword __________ (set)\n"
                             "JwtJsonFileName____ ''\nJwtJsonFileKey_____ ''\n"
                             "HostUserName_______ 'h'\nHostPassword_______ (set)\n"
                             "Nexil______________ '4321'\nHolt_______________ 'repo'\n"
                             "Holt NRS___________ '!#nexil:4321#server!repo'\n"
                             "VellNetId__________ 'vellnetobject'\n"
                             "VellNetId NRS______ '!#nexil:4321!vellnetobject'\n\nvantor> "))
      << r.out;
  // Once CERT: is set, this block replaces Connection Information, and Nexil shows empty even
  // though it was set to 4321 before.
  EXPECT_TRUE(Has(r.out, "vantor> STATUS\n" + head +
                             "\nX509 Login Certificate Information:\n"
                             "Certificate________ '/c.pem'\nCaCertificate______ '/ca.pem'\n"
                             "Key________________ '/k.pem'\nNexil______________ ''\n"
                             "Directory__________ ''\nLogFile____________ ''\n"
                             "ExtraVellArgs______ ''\n\nvantor> "))
      << r.out;
  // Solo: no host user, no repository, and the solo line last.
  std::string solo = between(r.out, "UserName___________ 'bob'", "VellNetId NRS");
  // Cutting from bob's UserName line to the VellNetId NRS line checks the exact order and that no
  // host or Holt lines appear; the password shows (not set) because the new USERNAME cleared
  // amy's.
  EXPECT_EQ(solo,
            "UserName___________ 'bob'\nPassword __________ (not set)\n"
            "JwtJsonFileName____ ''\nJwtJsonFileKey_____ ''\nNRSdefaults________ ''\n"
            "VellNetId__________ 'vellnetobject'\n");
  // In the solo layout the SoloLogin line comes after the NRS line and just before the blank line
  // and the next prompt.
  EXPECT_TRUE(Has(r.out, "!vellnetobject'\nSoloLogin       On\n\nvantor> SET KEY")) << r.out;
  // Once SOLOLOGIN is on, a certificate key is refused with a message.
  EXPECT_TRUE(Has(r.out, "SET KEY: /k2.pem\nSET KEY not allowed after SET SOLOLOGIN ON\n"));
  // Neither password value appears anywhere in the output.
  EXPECT_FALSE(Has(r.out, "'pw'")) << r.out;
  EXPECT_FALSE(Has(r.out, "'hp'")) << r.out;
}

TEST_F(VantorSettings, PasswordWarningsAndValuesTooLongForTheirField) {
  // 2049 is one more than the 2048-character limit named in the CERT message.
  const std::string longPath(2049, 'p');
  // 2048 is one more than the 2047-character limit named in the password message.
  const std::string longPassword(2048, 'w');
  // A password then a username, and a host password then a host username, each trigger a warning.
  // The long password is refused before and after "keep" is set, and the long certificate path is
  // refused last.
  VtRunResult r = run({"-q"},
                      "SET PASSWORD: pw USERNAME: bob\nSET HOSTPASSWORD: hp\n"
                      "SET HOSTUSERNAME: h\nSET PASSWORD: " +
                          longPassword +
                          "\n"
                          "SET PASSWORD: keep\nSET PASSWORD: " +
                          longPassword +
                          "\n"
                          "SET CERT: " +
                          longPath + "\nSTATUS\nEXIT 0\n");
  // Setting USERNAME after PASSWORD clears that password and warns.
  EXPECT_TRUE(Has(r.out, "USERNAME: bob\nWarning: clearing the previous Tarnwell password.\n"));
  EXPECT_TRUE(Has(r.out, "HOSTUSERNAME: h\nWarning: clearing the previous host password.\n"));
  // Has needs only one match, although the long password is refused twice.
  EXPECT_TRUE(Has(r.out,
                  "SET PASSWORD: the value is longer than 2047 characters; the password is "
                  "unchanged\n"))
      << r.out;
  EXPECT_TRUE(Has(r.out,
                  "SET CERT: the path is longer than 2048 characters; the setting is "
                  "unchanged\n"))
      << r.out;
  // The refused values changed nothing: the password set before stays,
  // and no certificate layout appears.
  EXPECT_TRUE(Has(r.out, "Password __________ (set)\n")) << r.out;
  // The Connection Information layout shows that the refused CERT left the certificate layout
  // unchosen.
  EXPECT_TRUE(Has(r.out, "\nConnection Information:\n")) << r.out;
  // No 100-character run of the refused password appears anywhere in the output.
  EXPECT_FALSE(Has(r.out, longPassword.substr(0, 100))) << "never shown";
}

TEST_F(VantorSettings, SessionSwitchTransactionModeAndClassAfterLogin) {
  // Two stand-ins, one session each (the first keeps its files apart).
  ASSERT_EQ(mkdir(path("first").c_str(), 0700), 0);
  VtStandIn first(path("first"), 1);
  VtStandIn second(dir_, 1);
  ASSERT_TRUE(first.started());
  ASSERT_TRUE(second.started());
  VtRunResult r = run(
      {"-q"},
      "SET TARNWELL: t USERNAME: DataCurator PASSWORD: swordfish VELLNETID: " + first.serviceNrs() +
          "\nLOGIN\nSET CLASS: Point\n"
          "SET PASSWORD: swordfish VELLNETID: " +
          second.serviceNrs() +
          "\nLOGIN\nSET SESSION: 1\nSET CLASS: pt\nSET CLASS: Point\nSET CLASS:\n"
          "SET SESSION: 7\n"
          "SET SESSION: 2\nSET CLASS:\nSET TRANSACTIONMODE manualBegin\n"
          "SET TRANSACTIONMODE MANUALBEGIN\nSET COMPILE_ENV: 9\nSET COMPILE_ENV: 2\n"
          "SET CATEGORY: tools\nSTATUS\nEXIT 0\n");
  // In session 1 a name that is not a class is refused and Point is accepted; SET CLASS: with no
  // argument reports the current class.
  EXPECT_TRUE(Has(r.out,
                  "vantor 2> SET SESSION: 1\nvantor 1> SET CLASS: pt\n"
                  "The object specified is not a class.\nvantor 1> SET CLASS: Point\n"
                  "vantor 1> SET CLASS:\nCurrent class is Point\n"))
      << r.out;
  // A failed switch goes back to the session that was current.
  EXPECT_TRUE(Has(r.out, "Number: 4100")) << r.out;
  EXPECT_TRUE(Has(r.out,
                  "vantor 1> SET SESSION: 2\nvantor 2> SET CLASS:\n"
                  "No class has been specified.\n"))
      << "a switch clears the browsing context\n"
      << r.out;
  // The first change of mode aborts the open transaction; the same mode in upper case is treated
  // as no change.
  EXPECT_TRUE(Has(r.out,
                  "SET TRANSACTIONMODE manualBegin\n"
                  "transaction aborted and mode changed to manualBegin\n"
                  "vantor 2> SET TRANSACTIONMODE MANUALBEGIN\ntransaction mode is unchanged\n"))
      << r.out;
  // 9 is outside 0..7 and is refused, while 2 is accepted, as the next check shows.
  EXPECT_TRUE(Has(r.out, "ERROR: arg out of range 0..7 for SET COMPILE_ENV:\n")) << r.out;
  EXPECT_TRUE(Has(r.out, "CompilationEnv____ 2\n")) << r.out;
  EXPECT_TRUE(Has(r.out, " transactionmode  manualBegin\n")) << r.out;
  // In session 2 only the category was set, so class and trait show nil.
  EXPECT_TRUE(Has(r.out,
                  "Browsing Information:\nClass_____________ nil\n"
                  "Trait_____________ nil\nCategory__________ tools\n"))
      << r.out;
  first.wait();
  second.wait();
}

}  // namespace

namespace {

TEST_F(VantorSettings, SettingsAppliedAfterALogin) {
  VtStandIn peer(dir_, 2);
  ASSERT_TRUE(peer.started());
  const std::string settings =
      "SET TARNWELL: t USERNAME: DataCurator PASSWORD: swordfish VELLNETID: " + peer.serviceNrs() +
      "\n";
  // The first login runs with SESSIONINIT OFF, Unicode16 and transactionless; after LOGOUT the
  // first two are switched back and the password is given again before the second LOGIN.
  VtRunResult r = run({"-q"}, settings +
                                  "SET SESSIONINIT OFF SOURCESTRINGCLASS UNICODE16\n"
                                  "SET TRANSACTIONMODE transactionless\nLOGIN\nLOGOUT\n"
                                  "SET SESSIONINIT ON SOURCESTRINGCLASS String\n"
                                  "SET PASSWORD: swordfish\nLOGIN\nSTATUS\nEXIT 0\n");
  // Only the first login skips the session initialize and warns that its source string class
  // differs from the repository's String.
  EXPECT_TRUE(Has(r.out,
                  "LOGIN\nsuccessful login\n"
                  "skipping  TwCurrentSession initialize   because SET SESSIONINIT OFF\n"
                  "WARNING, vantor sourcestringclass is Unicode16, repository "
                  "StringConfiguration is String\nvantor 1> LOGOUT\n"))
      << r.out;
  // The second login prints neither line: its success message is followed directly by the prompt.
  EXPECT_TRUE(Has(r.out, "LOGIN\nsuccessful login\nvantor 1> STATUS\n")) << r.out;
  // The transactionless mode set before the first login still holds after LOGOUT and a new LOGIN.
  EXPECT_TRUE(Has(r.out, " transactionmode  transactionless\n")) << r.out;
  EXPECT_EQ(peer.wait(), 0) << peer.err();
  // Each login set the mode in its session: STATUS only shows the tool's own.
  const std::string sent = "request: perform transactionMode: 'transactionless'\n";
  const size_t first = peer.err().find(sent);
  ASSERT_NE(first, std::string::npos) << peer.err();
  // Searching again from first + 1 finds a second copy, one request for each login.
  EXPECT_NE(peer.err().find(sent, first + 1), std::string::npos) << peer.err();
}

}  // namespace

namespace {

// Checks the abbreviation choices and range limits of DISPLAY, OMIT, LEVEL and LIMIT without a
// session, then uses STATUS to show what they changed.
TEST_F(VantorSettings, DisplayOmitLevelAndLimitBeforeLogin) {
  // Same layout as the SET table: the typed line, then the exact text expected before the next
  // prompt.
  struct Case {
    const char *line;
    const char *output;
  } cases[] = {
      {"OMIT O", ""},  // ORIGIN, not OOPS
      {"DISPLAY STR", "unknown DISPLAY option: STR\n"},
      {"OMIT PX", "error: option to OMIT must be one of PAUSEONERROR PAUSEONWARNING PUSHONLY\n"},
      {"DISPLAY D", ""},  // DECIMALBYTES
      {"DISPLAY ALLOOPS", ""},
      {"OMIT NAMES", ""},
      {"LEVEL 10000", ""},
      {"LEVEL 10001", "The size for LEVEL is illegal.\n"},
      {"LEVEL -1", "The size for LEVEL is illegal.\n"},
      {"LIMIT LEV1 5", "The option in the LIMIT command is illegal.\n"},
      {"LIMIT OOPS -1", "The size for LIMIT is illegal.\n"},
      {"LIMIT OOPS 7", ""},
      {"LIMIT LEV2OOPS 2", ""},
      {"LIMIT 50", ""},
      {"LIMIT OOPS", "Expected a numeric argument.\n"},
  };
  std::string input;
  for (const Case &c : cases) input += std::string(c.line) + "\n";
  // One process runs every line in order, so the last accepted value of each option is what STATUS
  // shows.
  VtRunResult r = run({"-q"}, input + "STATUS\nEXIT 0\n");
  for (const Case &c : cases) {
    EXPECT_TRUE(Has(r.out, "vantor> " + std::string(c.line) + "\n" + c.output + "vantor> "))
        << c.line << "\n"
        << r.out;
  }
  // LEVEL 10000 is the last accepted level, and LIMIT 50 shows as both byte limit and lev1bytes; D
  // chose decimalbytes, O chose origin, and OOPS 7 became the oop limit.
  EXPECT_TRUE(Has(r.out,
                  "\nCurrent settings are:\n display level: 10000\n"
                  " byte limit: 50 lev1bytes: 50\n display decimalbytes\n"
                  " include deprecated methods in lists of methods\n"
                  " omit instance variable names\n"
                  " display oops  display alloops  display stacktemps  omit origin  "
                  "display versionedclassnames\n oop limit: 7\n"))
      << r.out;
}

}  // namespace
