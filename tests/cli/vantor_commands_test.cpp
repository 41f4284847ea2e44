// Commands before login through a pipe: parsing, refusals, ';', the small
// commands, SET and LOGIN's checks, OUTPUT files and exit statuses.
#include "support/vt_fixture.h"

namespace {

// An empty fixture, so these tests share VantorTest's setup under their own suite name; each run
// starts a fresh process reading commands from a pipe.
class VantorCommands : public VantorTest {};

TEST_F(VantorCommands, CommandWordsBeforeLogin) {
  struct Case {
    const char *line;
    const char *shown;
    int errors;
  };
  // Ambiguous abbreviations list every candidate and cost one error, and after them the text
  // behind ';' still runs (the "s" case shows ERRORCOUNT's "1" right after the list); after an
  // unknown word like "xyz" the rest is dropped, so the next thing shown is the echoed ERRORCOUNT.
  const Case cases[] = {
      {"r",
       "error: command could be any of:  RELEASEALL REMARK REMOVEALLCLASSMETHODS(not "
       "abbreviatable) REMOVEALLMETHODS(not abbreviatable) RESUME(not abbreviatable) RUN "
       "RUNBLOCK(not abbreviatable) RUNENV(not abbreviatable)\n",
       1},
      {"L",
       "error: command could be any of:  LEVEL LIMIT LITERALS LIST LISTW(not abbreviatable) "
       "LOADUA(not abbreviatable) LOGIN LOGOUT(not abbreviatable) LOGOUTIFLOGGEDIN(not "
       "abbreviatable) LOOKUP\n",
       1},
      {"xyz; TIME", "unknown command: xyz\nvantor> ERRORCOUNT", 1},
      {"TIME foo", "The rest of the command (' foo') was ignored.\n", 0},
      {"ru", "RUN can't be used prior to logging in.\n", 1},
      {"LOGOUT", "LOGOUT can't be used prior to logging in.\n", 1},
      {"C", "C can't be used prior to logging in.\n", 1},
      {"twktrace x.log", "TWKTRACE can't be used prior to logging in.\n", 1},
      {"history", "Parsing error - bad token id returned from parser\n", 1},
      {"hist", "Parsing error - bad token id returned from parser\n", 1},
      {"expect", "error: command could be any of:  EXPECTBUG EXPECTERROR EXPECTVALUE\n", 1},
      {"dis", "error: command could be any of:  DISASSEM DISPLAY\n", 1},
      {"TIME ; TIME", "Elapsed Real time:", 0},
      {"REMARK one two; TIME", "vantor> ERRORCOUNT\n0\n", 0},
      {"s TIME; ERRORCOUNT",
       "error: command could be any of:  SEND SENDENV SENDERS SET SHELL "
       "SPAWN STACK(not abbreviatable) STACKWAITFORDEBUG(not abbreviatable) "
       "STATUS STEP STK(not abbreviatable) STRINGS STRINGSIC SUBCLASSES "
       "SUBHIERARCHY\n1\n",
       1},
      {"ENV", "ENV can't be used prior to logging in.\n", 1},
      {"LOGOUTIFLOGGEDIN", "vantor> ERRORCOUNT\n0\n", 0},
  };
  for (const Case &c : cases) {
    // With piped input each command is echoed after the prompt, so "ERRORCOUNT\n<n>\n" matches the
    // echoed command and its count, e.g. "ERRORCOUNT\n0\n" for "TIME foo", which only warns.
    std::string input = std::string(c.line) + "\nERRORCOUNT\n";
    VtRunResult r = run({"-q"}, input);
    EXPECT_TRUE(Has(r.out, c.shown)) << c.line << "\n" << r.out;
    EXPECT_TRUE(Has(r.out, "ERRORCOUNT\n" + std::to_string(c.errors) + "\n")) << c.line << "\n"
                                                                              << r.out;
  }
  // A refused EXEC takes its text up to the '%'; what follows still runs.
  VtRunResult exec = run({"-q"}, "EXEC 3 + 4 %; TIME\nERRORCOUNT\n");
  // EXEC's refusal counts one error, yet the TIME after its '%' still prints CPU time.
  EXPECT_TRUE(Has(exec.out, "EXEC can't be used prior to logging in.\n")) << exec.out;
  EXPECT_TRUE(Has(exec.out, "CPU time")) << exec.out;
  EXPECT_TRUE(Has(exec.out, "ERRORCOUNT\n1\n")) << exec.out;
  // A REMARK's text never reaches the "rest of the command" warning, nor
  // runs after a ';'.
  VtRunResult remark = run({"-q"}, "REMARK one; TIME\nHELP foo; TIME\nSHELL true; TIME\n");
  // REMARK, HELP and SHELL each take the whole rest of the line, ';' included, so none of the
  // three TIMEs runs and no ignored-rest warning appears.
  EXPECT_FALSE(Has(remark.out, "The rest of the command")) << remark.out;
  EXPECT_FALSE(Has(remark.out, "CPU time")) << remark.out;
}

TEST_F(VantorCommands, RefusedRunSkipsItsBlockInAFile) {
  // Inside the INPUT file the refused RUN makes the reader skip to the '%', so TIME in the block
  // is never a command; the REMARK after it is echoed with the file's '+> ' prompt.
  file("run.vtr", "RUN\nTIME\n3 + 4\n%\nREMARK after block\n");
  VtRunResult r = run({"-q"}, "INPUT run.vtr\nERRORCOUNT\n");
  EXPECT_TRUE(Has(r.out, "RUN can't be used prior to logging in.\n")) << r.out;
  EXPECT_TRUE(Has(r.out, "... after error, skipping input source to %\n")) << r.out;
  EXPECT_TRUE(Has(r.out, "SKIPPED above method/doit due to error preceeding it\n")) << r.out;
  EXPECT_FALSE(Has(r.out, "CPU time")) << "the block's lines are not commands";
  EXPECT_TRUE(Has(r.out, "+> REMARK after block\n")) << r.out;
  EXPECT_TRUE(Has(r.out, "ERRORCOUNT\n1\n")) << r.out;
}

TEST_F(VantorCommands, InputAndOutputLookForTheirSemicolonFromTheirOwnPosition) {
  file("t.vtr", "REMARK pushed\n");
  // "TIME; INPUT t.vtr" runs TIME before pushing the file, while "INPUT t.vtr; TIME" warns and
  // drops '; TIME', so no Elapsed line from a second TIME appears.
  VtRunResult r = run({"-q"}, "TIME; INPUT t.vtr\nINPUT t.vtr; TIME\nERRORCOUNT\n");
  EXPECT_TRUE(Has(r.out, "CPU time")) << "TIME before INPUT runs\n" << r.out;
  EXPECT_FALSE(Has(r.out, "Elapsed Real time")) << "TIME after INPUT does not\n" << r.out;
  EXPECT_TRUE(Has(r.out, " WARNING, ignoring remainder of line ('; TIME')\n")) << r.out;
  // Two '+' characters: each of the two INPUTs echoes the file's single line once behind a '+> '
  // prompt.
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '+'), 2) << r.out;
}

// With no full help, HELP prints only the pre-login commands in columns 20 characters wide, e.g.
// "DEBUGVELL" plus 11 spaces.
TEST_F(VantorCommands, HelpFallsBackToTheListOfCommandsUsableBeforeLogin) {
  VtRunResult r = run({"-q"}, "HELP\n");
  EXPECT_TRUE(
      Has(r.out,
          "Full help is not available.  Here is a list of available commands:\n"
          "DEBUGVELL           DISPLAY             ERRORCOUNT          EXIT                \n"
          "EXITIFNOERROR       EXPECTBUG           EXPECTERROR         EXPECTVALUE         \n"))
      << r.out;
  EXPECT_TRUE(Has(r.out,
                  "VANTORPAUSEFORDEBUG VANTORWAITFORDEBUG  \n\n"
                  "More commands are available after you log in.\n"))
      << r.out;
  // Commands that need a login, such as RUN, are left out of the list.
  EXPECT_FALSE(Has(r.out, "RUN ")) << r.out;
}

// The first TIME shows only CPU time; the second also shows elapsed real and CPU time since the
// one before.
TEST_F(VantorCommands, TimeAndShell) {
  VtRunResult r = run({"-q"}, "TIME\nTIME\nSHELL echo one; echo two\n");
  size_t first = r.out.find("vantor> TIME\n");
  size_t second = r.out.find("vantor> TIME\n", first + 1);
  ASSERT_NE(second, std::string::npos) << r.out;
  // The output is split at the second echoed TIME so each half is checked on its own.
  std::string a = r.out.substr(first, second - first);
  std::string b = r.out.substr(second);
  EXPECT_TRUE(Has(a, "CPU time:")) << a;
  EXPECT_FALSE(Has(a, "Elapsed")) << a;
  EXPECT_TRUE(Has(b, "Elapsed Real time:")) << b;
  EXPECT_TRUE(Has(b, "Elapsed CPU  time:")) << b;
  // SHELL hands the whole line, ';' included, to the shell, so both echoes run.
  EXPECT_TRUE(Has(r.out, "one\ntwo\n\n\n")) << "the ';' belongs to the shell\n" << r.out;
}

TEST_F(VantorCommands, ExitStatuses) {
  struct Case {
    const char *input;
    int status;
  };
  // Statuses outside 0..255 (256, -1) give 255; errors with a bare EXIT or EXITIFNOERROR give 1;
  // an explicit "EXIT 0" wins over earlier errors; "EXIT x" and "EXIT $a" do not end the run, so
  // the next EXIT's status is the one seen; "EXIT ErrorCount" after three errors gives 3.
  const Case cases[] = {
      {"EXIT\n", 0},           {"EXIT 7\n", 7},        {"QUIT 9\n", 9},
      {"EXIT 256\n", 255},     {"EXIT -1\n", 255},     {"nosuch\nnosuch\nEXIT\n", 1},
      {"nosuch\nEXIT 0\n", 0}, {"EXITIFNOERROR\n", 0}, {"nosuch\nEXITIFNOERROR\n", 1},
      {"EXIT x\nEXIT 4\n", 4},
      // An object specification that gives a SmallInteger.
      {"nosuch\nnosuch\nnosuch\nEXIT ErrorCount\n", 3}, {"EXIT $a\nEXIT 5\n", 5},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(run({"-q"}, c.input).status, c.status) << c.input;
  }
}

TEST_F(VantorCommands, SetAndLoginChecks) {
  VtRunResult r = run({"-q"},
                      "LOGIN\nSET TARNWELL: db\nLOGIN\nSET USERNAME: bob\nLOGIN\n"
                      "SET\nSET HOL x\nSET S\nSET NEXIL: host:!x\nSET NEXIL: 70000\n"
                      "SET NEXIL: host:4100 TARNWELL: db2\nERRORCOUNT\n");
  // The first LOGIN, with nothing set, names both missing settings; the second, after SET
  // TARNWELL:, names only the user name.
  EXPECT_TRUE(Has(r.out,
                  "You must give\na Tarnwell server name,\nand a Tarnwell user name\n"
                  "with the SET command\n"))
      << r.out;
  EXPECT_TRUE(Has(r.out, "You must give\na Tarnwell user name\nwith the SET command\n")) << r.out;
  // Complete settings and no launcher to answer: the library's error.
  EXPECT_TRUE(Has(r.out, "vantor> LOGIN\n-------")) << r.out;
  EXPECT_TRUE(Has(r.out, "[Tarnwell] Number: 40")) << r.out;
  EXPECT_TRUE(Has(r.out, "An argument is missing to the SET command.\n")) << r.out;
  EXPECT_TRUE(Has(r.out, "ERROR: The SET option HOL is invalid.\n")) << r.out;
  EXPECT_TRUE(Has(r.out, "argument could be any of  SESSION: SOURCESTRINGCLASS STACKPAD HOLT\n"));
  EXPECT_TRUE(Has(r.out, "Expected format: NEXIL: hostOrIp:portOrNexilName\n")) << r.out;
  EXPECT_TRUE(Has(r.out, "port number must be an intenger in range 1..65535\n")) << r.out;
  // The three LOGINs, the argument-less SET, the bad and ambiguous options and the NEXIL checks
  // together count nine errors.
  EXPECT_TRUE(Has(r.out, "ERRORCOUNT\n9\n")) << r.out;
}

TEST_F(VantorCommands, NexilNameMustAgreeWithTarnwellNrsAll) {
  // POSIXLY_CORRECT is removed from the child's environment; a NEXIL name equal to the one in
  // TARNWELL_NRS_ALL is accepted, a different one is refused with one error and the variable's
  // value shown.
  VtRunOptions o = opts({"-q"}, "SET NEXIL: mylauncher\nSET NEXIL: other\nERRORCOUNT\n");
  o.unsetEnv = {"POSIXLY_CORRECT"};
  o.env.push_back({"TARNWELL_NRS_ALL", "#nexil:mylauncher"});
  VtRunResult r = VtRun(o);
  EXPECT_TRUE(Has(r.out,
                  "vantor> SET NEXIL: other\nTARNWELL_NRS_ALL = #nexil:mylauncher\n"
                  "argument to SET NEXIL disagrees with environment variable "
                  "TARNWELL_NRS_ALL\n"))
      << r.out;
  EXPECT_TRUE(Has(r.out, "ERRORCOUNT\n1\n")) << r.out;
}

TEST_F(VantorCommands, OutputPushAppendOnlyAndPop) {
  // Trace of the stack: a.log, then b.log appended, then c.log with ONLY, which keeps "hidden" out
  // of a, b and the terminal; the first POP drops c, so "two" reaches a and b; two more POPs empty
  // the stack and the fourth POP is the one error.
  VtRunResult r = run({"-q"},
                      "OUTPUT PUSH a.log\nREMARK one\nOUTPUT APPEND b.log\n"
                      "OUTPUT push c.log ONLY\nREMARK hidden\nOUTPUT POP\n"
                      "REMARK two\nOUTPUT POP\nOUTPUT POP\nOUTPUT POP\nERRORCOUNT\n");
  std::string a = VtReadFile(path("a.log"));
  std::string b = VtReadFile(path("b.log"));
  std::string c = VtReadFile(path("c.log"));
  EXPECT_TRUE(Has(a, "vantor> REMARK one\n")) << a;
  EXPECT_TRUE(Has(a, "vantor> REMARK two\n")) << a;
  EXPECT_FALSE(Has(a, "hidden")) << "ONLY keeps it from the files below\n" << a;
  EXPECT_TRUE(Has(b, "vantor> REMARK two\n")) << b;
  EXPECT_TRUE(Has(c, "vantor> REMARK hidden\n")) << c;
  EXPECT_FALSE(Has(r.out, "REMARK hidden")) << "and from the terminal\n" << r.out;
  EXPECT_TRUE(Has(r.out, "There are no output files to pop.\n")) << r.out;
  EXPECT_TRUE(Has(r.out, "ERRORCOUNT\n1\n")) << r.out;

  // APPEND keeps what the file held; PUSH starts it again.
  run({"-q"}, "OUTPUT APPEND b.log\nREMARK three\n");
  b = VtReadFile(path("b.log"));
  EXPECT_TRUE(Has(b, "REMARK two") && Has(b, "REMARK three")) << b;
  // A plain OUTPUT with a name truncates the file as PUSH does.
  run({"-q"}, "OUTPUT a.log\nREMARK four\n");
  a = VtReadFile(path("a.log"));
  EXPECT_FALSE(Has(a, "REMARK one")) << a;
  EXPECT_TRUE(Has(a, "REMARK four")) << a;
}

TEST_F(VantorCommands, OutputPushNewPicksTheNextFreeName) {
  // PUSHNEW leaves an existing file alone and writes to the first free name with _n before the
  // extension: log.txt, then log_1.txt, then log_2.txt.
  file("log.txt", "old\n");
  run({"-q"}, "OUTPUT PUSHNEW log.txt\nREMARK first\n");
  run({"-q"}, "OUTPUT PUSHNEW log.txt\nREMARK second\n");
  EXPECT_EQ(VtReadFile(path("log.txt")), "old\n");
  EXPECT_TRUE(Has(VtReadFile(path("log_1.txt")), "REMARK first"));
  EXPECT_TRUE(Has(VtReadFile(path("log_2.txt")), "REMARK second"));
  // A name taken meanwhile is skipped, not overwritten.
  file("log_3.txt", "someone else's\n");
  // With log_3.txt already present the search passes it and writes log_4.txt.
  run({"-q"}, "OUTPUT PUSHNEW log.txt\nREMARK third\n");
  EXPECT_EQ(VtReadFile(path("log_3.txt")), "someone else's\n");
  EXPECT_TRUE(Has(VtReadFile(path("log_4.txt")), "REMARK third"));
}

TEST_F(VantorCommands, TwentyOneOutputFilesAndTheTwentySecondRefused) {
  std::string input;
  // Twenty-two OUTPUTs with no POP: the stack takes twenty-one files and refuses the twenty-second
  // without creating it.
  for (int i = 1; i <= 22; ++i) {
    input += "OUTPUT o" + std::to_string(i) + ".log\n";
  }
  VtRunResult r = run({"-q"}, input + "ERRORCOUNT\n");
  EXPECT_TRUE(VtFileExists(path("o21.log")));
  EXPECT_FALSE(VtFileExists(path("o22.log")));
  EXPECT_TRUE(Has(r.out, "There are too many files pushed - Can't open o22.log \n")) << r.out;
}

TEST_F(VantorCommands, PasswordValuesAreMaskedInTheOutputFile) {
  file("pw.vtr", "SET PASSWORD: swordfish USERNAME: u\nSET HOSTPASSWORD: 'two words'\n");
  // The echoed values become one asterisk per character, quotes included: "typed1" gives six,
  // swordfish nine, 'two words' eleven.
  VtRunResult r = run({"-q"},
                      "OUTPUT PUSH echo.log\nSET PASSWORD: typed1\nINPUT pw.vtr\n"
                      "SET PASSWORD:\npiped99\nOUTPUT POP\n");
  std::string bytes = VtReadFile(path("echo.log"));
  EXPECT_TRUE(Has(bytes, "vantor> SET PASSWORD: ******\n")) << bytes;
  EXPECT_TRUE(Has(bytes, "SET PASSWORD: ********* USERNAME: u\n")) << bytes;
  EXPECT_TRUE(Has(bytes, "SET HOSTPASSWORD: ***********\n")) << bytes;
  // No secret, including the one read on the line after a bare "SET PASSWORD:", reaches the log
  // file or standard output.
  for (const char *secret : {"typed1", "swordfish", "two words", "piped99"}) {
    EXPECT_FALSE(Has(bytes, secret)) << secret;
    EXPECT_FALSE(Has(r.out, secret)) << secret;
  }
}

}  // namespace
