// IFERR and result checking through a pipe: the refusals and their texts,
// the replay after a counted error, masking of stored passwords, and the
// error log that TW_VANTOR_AUTO_RESULTCHECK switches on.
#include <sys/stat.h>
#include <unistd.h>

#include "support/vt_fixture.h"

namespace {

class VantorIfErr : public VantorTest {};

TEST_F(VantorIfErr, RefusalsAndStoredTexts) {
  struct Case {
    const char *line;
    const char *shown;
    int errors;
  };
  const Case cases[] = {
      {"IFERR 11 TIME", "first argument to IFERR must be >= 1 and <= 10 \n", 1},
      {"IFERR 0 TIME", "first argument to IFERR must be >= 1 and <= 10 \n", 1},
      {"IFERR x TIME", "Expected a numeric argument.\n", 1},
      {"IFERR 2 TIME; TIME", "semicolon ';' not allowed in IFERR command\n", 1},
      {"IFERR 2 exe 3 + 4", "EXEC in IFERR command not terminated with '%'\n", 1},
      {"IFERR 2 EXEC 3 + 4 %\nIFERR_LIST", "IFERR 2  EXEC 3 + 4 %\n", 0},
      {"IFERR 10 REMARK 'a;b'\nIFERR_LIST", "IFERR 10  REMARK 'a;b'\n", 0},
      {"IFERROR TIME\nIFERR 3 ERRORCOUNT\nIFERR_LIST", "IFERR 1  TIME\nIFERR 3  ERRORCOUNT\n", 0},
      {"IFERR 4 TIME\nIFERR 4\nIFERR_LIST\nREMARK end", "vantor> IFERR_LIST\nvantor> REMARK", 0},
      {"IFERR 4 TIME\nIFERR_CLEAR\nIFERR_LIST\nREMARK end", "vantor> IFERR_LIST\nvantor> REMARK",
       0},
  };
  for (const Case &c : cases) {
    VtRunResult r = run({"-q"}, std::string(c.line) + "\nERRORCOUNT\n");
    EXPECT_TRUE(Has(r.out, c.shown)) << c.line << "\n" << r.out;
    EXPECT_TRUE(Has(r.out, "ERRORCOUNT\n" + std::to_string(c.errors) + "\n")) << c.line << "\n"
                                                                              << r.out;
  }
  // A refused IFERR drops the rest of its line with it.
  VtRunResult r = run({"-q"}, "IFERR 12 TIME\nIFERR_LIST\n");
  EXPECT_FALSE(Has(r.out, "IFERR 12  TIME")) << r.out;
}

TEST_F(VantorIfErr, ReplayRunsTheSlotsInOrderOnceAfterEachCountedError) {
  VtRunResult r = run({"-q"},
                      "IFERR 3 ERRORCOUNT\nIFERR 1 REMARK first\n"
                      "nosuch; ERRORCOUNT\nREMARK between\nnosuch\nREMARK after\n");
  const std::string once =
      "unknown command: nosuch\n"
      "vantor > exec iferr 1 : REMARK first \n"
      "vantor > exec iferr 3 : ERRORCOUNT \n";
  size_t first = r.out.find(once + "1\nvantor> REMARK between\n");
  ASSERT_NE(first, std::string::npos) << r.out;
  EXPECT_NE(r.out.find(once + "2\nvantor> REMARK after\n", first), std::string::npos) << r.out;
}

TEST_F(VantorIfErr, ErrorsDuringReplayAreNotCountedAndDoNotRearm) {
  VtRunResult r = run({"-q"}, "IFERR 1 nosuch\nIFERR 2 ERRORCOUNT\nother\nERRORCOUNT\n");
  EXPECT_TRUE(Has(r.out,
                  "unknown command: other\n"
                  "vantor > exec iferr 1 : nosuch \n"
                  "unknown command: nosuch\n"
                  "vantor > exec iferr 2 : ERRORCOUNT \n"
                  "1\n"
                  "vantor> ERRORCOUNT\n1\n"))
      << r.out;
}

TEST_F(VantorIfErr, StoredPasswordsNeverReachTheOutputInClear) {
  VtRunResult r = run({"-q"},
                      "OUTPUT PUSH out.txt\nIFERR 2 SET PASSWORD: swordfish\nIFERR_LIST\n"
                      "nosuch\nOUTPUT POP\n");
  std::string file = VtReadFile(path("out.txt"));
  for (const std::string &text : {r.out, file}) {
    EXPECT_FALSE(Has(text, "swordfish")) << text;
    EXPECT_TRUE(Has(text, "IFERR 2 SET PASSWORD: *********\n")) << text;
    EXPECT_TRUE(Has(text, "IFERR 2  SET PASSWORD: *********\n")) << text;
    EXPECT_TRUE(Has(text, "vantor > exec iferr 2 : SET PASSWORD: ********* \n")) << text;
  }
}

TEST_F(VantorIfErr, AutoResultCheckWritesTheErrorLog) {
  // Without the variable nothing is checked and no log is written.
  VtRunResult plain = run({"-q"}, "nosuch\n");
  EXPECT_FALSE(Has(plain.out, "VANTOR COMMAND ERROR")) << plain.out;
  EXPECT_FALSE(VtFileExists(path("vantorerrors.log")));

  VtRunOptions o = opts({"-q"},
                        "nosuch\nOUTPUT PUSH out.txt\nREMARK one\nREMARK two\nalso\nOUTPUT "
                        "POP\nERRORCOUNT\n");
  o.env.push_back({"TW_VANTOR_AUTO_RESULTCHECK", ""});
  o.env.push_back({"TW_VANTOR_ERROR_LOG_DIR", dir_});
  VtRunResult r = VtRun(o);
  EXPECT_TRUE(Has(r.out, "unknown command: nosuch\nERROR: VANTOR COMMAND ERROR\nvantor> time\n "))
      << r.out;
  EXPECT_TRUE(Has(r.out, "ERRORCOUNT\n2\n")) << r.out;
  std::string log = VtReadFile(path("vantorerrors.log"));
  size_t near =
      log.find("near line 7 of file out.txt, ERROR: VANTOR COMMAND ERROR\nvantor> time\n");
  EXPECT_EQ(log.rfind("on stdout, ERROR: VANTOR COMMAND ERROR\nvantor> time\n ", 0), 0u) << log;
  // The count includes the check message, written before its log line.
  EXPECT_NE(near, std::string::npos) << log;
}

TEST_F(VantorIfErr, ErrorLogDirectoryGetsItsSlash) {
  VtRunOptions o = opts({"-q"}, "nosuch\n");
  o.env.push_back({"TW_VANTOR_AUTO_RESULTCHECK", "1"});
  o.env.push_back({"TW_VANTOR_ERROR_LOG_DIR", dir_ + "/logs"});
  VtRunResult missing = VtRun(o);
  EXPECT_TRUE(Has(missing.err, "ERROR OPENING " + dir_ + "/logs/vantorerrors.log\n"))
      << missing.err;
  ASSERT_EQ(mkdir(path("logs").c_str(), 0700), 0);
  VtRun(o);
  EXPECT_TRUE(Has(VtReadFile(path("logs/vantorerrors.log")), "on stdout, ")) << dir_;
}

// The log's name is fixed and its folder may be shared: a link planted under
// that name is refused (the target stays as it was, a missing one is not
// made), and a log the run creates is private whatever the umask.
TEST_F(VantorIfErr, ErrorLogRefusesAPlantedLinkAndIsCreatedPrivate) {
  VtRunOptions o = opts({"-q"}, "nosuch\n");
  o.env.push_back({"TW_VANTOR_AUTO_RESULTCHECK", "1"});
  o.env.push_back({"TW_VANTOR_ERROR_LOG_DIR", dir_});
  const std::string log = path("vantorerrors.log");
  struct Case {
    const char *what;
    bool targetExists;
  };
  const Case cases[] = {{"link to a file", true}, {"dangling link", false}};
  for (const Case &c : cases) {
    const std::string target = path("target.txt");
    if (c.targetExists) {
      file("target.txt", "kept\n");
    }
    ASSERT_EQ(symlink(target.c_str(), log.c_str()), 0) << c.what;
    VtRunResult r = VtRun(o);
    EXPECT_TRUE(Has(r.err, "ERROR OPENING " + log + "\n")) << c.what << "\n" << r.err;
    if (c.targetExists) {
      EXPECT_EQ(VtReadFile(target), "kept\n") << c.what;
    } else {
      EXPECT_FALSE(VtFileExists(target)) << c.what;
    }
    unlink(log.c_str());
    unlink(target.c_str());
  }

  const mode_t oldMask = umask(0);
  VtRunResult r = VtRun(o);
  umask(oldMask);
  struct stat st;
  ASSERT_EQ(lstat(log.c_str(), &st), 0) << r.err;
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_TRUE(Has(VtReadFile(log), "on stdout, ")) << r.err;
}

// A FIFO planted under the log's name in the current directory: vantor
// refuses it and goes on.  An open that waited for a reader held vantor at
// its start for ever; the deadline (through timeout(1)) only matters then.
TEST_F(VantorIfErr, ErrorLogRefusesAPlantedFifoWithoutWaiting) {
  const std::string log = path("vantorerrors.log");
  ASSERT_EQ(mkfifo(log.c_str(), 0666), 0);
  VtRunOptions o = opts({"-s", "KILL", "300", VANTOR_PATH, "-q"}, "REMARK alive\nERRORCOUNT\n");
  o.program = "/usr/bin/timeout";
  o.env.push_back({"TW_VANTOR_AUTO_RESULTCHECK", "1"});
  o.unsetEnv.push_back("TW_VANTOR_ERROR_LOG_DIR");
  VtRunResult r = VtRun(o);
  ASSERT_NE(r.status, 128 + 9) << "vantor waited at the planted FIFO until it was killed";
  EXPECT_LT(r.status, 128) << r.err;
  EXPECT_TRUE(Has(r.err, "ERROR OPENING vantorerrors.log\n")) << r.err;
  EXPECT_TRUE(Has(r.out, "ERRORCOUNT\n0\n")) << r.out;
}

}  // namespace
