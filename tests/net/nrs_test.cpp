// Network resource strings: parsing, expansion, defaults from the
// environment, both printed forms and every message.
#include "nrs.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "host_error.h"

namespace {

// Sets or unsets a variable for one test and puts it back afterwards.
class ScopedEnv {
 public:
  ScopedEnv(const char *name, const char *value) : name_(name) {
    // The old value is copied into old_ before setenv or unsetenv runs, since those may change
    // what the pointer from getenv shows.
    const char *old = getenv(name);
    had_ = old != nullptr;
    if (had_) old_ = old;
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  // Puts back the saved value, or removes the variable if it was not set before.
  ~ScopedEnv() {
    if (had_) {
      setenv(name_.c_str(), old_.c_str(), 1);
    } else {
      unsetenv(name_.c_str());
    }
  }

 private:
  std::string name_, old_;
  bool had_ = false;
};

struct Parsed {
  NrsRecord rec;
  int ok = 0;
  char err[HOST_ERRTEXT_SIZE] = "";
  // The record is initialised first and then parsed with type as the resource used when none is
  // given. The message ends up in err, which stays "" on success.
  Parsed(const char *text, uint32_t type = NRS_RES_TASK, int useEnv = 0) {
    NrsInit(&rec);
    ok = NrsParseWithDefaults(text, type, &rec, err, useEnv);
  }
  std::string print(int compact) {
    char out[6144];
    char perr[HOST_ERRTEXT_SIZE] = "";
    // On failure the formatter's message is returned with a "FAILED: " prefix, so a mismatch shows
    // why formatting failed.
    if (!NrsFormat(compact, &rec, out, sizeof out, perr)) return std::string("FAILED: ") + perr;
    return out;
  }
};

TEST(NrsParse, FieldsOfWellFormedTexts) {
  struct Case {
    const char *name, *text;
    uint32_t type;
    const char *node, *nexil, *dir, *log, *body;
    uint64_t hostId;
  };
  // The default node is "::1" and the default launcher is "tw64xil". Type numbers here: 2 monitor,
  // 3 server, 4 task, 6 cmd, 7 dbf, 8 fork. In "!#file#fork!x" the last keyword wins, giving 8.
  // Blanks around the tokens are dropped, but a task body keeps its own, such as " b c ".
  const Case cases[] = {
      {"body alone", "vellnetobject", 4, "::1", "tw64xil", "", "", "vellnetobject", 0},
      {"node and task", "!@dbhost#task!vellnetobject", 4, "dbhost", "tw64xil", "", "",
       "vellnetobject", 0},
      {"protocol, host id, node", "!tcp~77@db#server!x", 3, "db", "tw64xil", "", "", "x", 77},
      {"short keywords", "!#s!x", 3, "::1", "tw64xil", "", "", "x", 0},
      {"d is dbf", "!#d!x", 7, "::1", "tw64xil", "", "", "x", 0},
      {"di is dir", "!#di:/tmp#task!x", 4, "::1", "tw64xil", "/tmp", "", "x", 0},
      {"dir holds blanks", "!#dir:/my dir/a b#log:l 1#cmd!x", 6, "::1", "tw64xil", "/my dir/a b",
       "l 1", "x", 0},
      {"escaped blank in node", "!@a^ b#task!x", 4, "a b", "tw64xil", "", "", "x", 0},
      {"nexil by port", "! @srv #nexil: 50377 #task ! b c ", 4, "srv", "50377", "", "", " b c ", 0},
      {"last resource wins", "!#file#fork!x", 8, "::1", "tw64xil", "", "", "x", 0},
      {"closing bang left out", "!@h#monitor", 2, "h", "tw64xil", "", "", "", 0},
      {"server body loses trailing blanks", "!#server!abc \t\n", 3, "::1", "tw64xil", "", "", "abc",
       0},
      {"task body keeps them", "!#task!abc  ", 4, "::1", "tw64xil", "", "", "abc  ", 0},
      {"escaped bang in node", "!@a^!b#task!x!y", 4, "a!b", "tw64xil", "", "", "x!y", 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Parsed p(c.text);
    ASSERT_EQ(p.ok, 1) << p.err;
    EXPECT_STREQ(p.err, "");
    EXPECT_EQ(p.rec.resourceType, c.type);
    EXPECT_STREQ(p.rec.node, c.node);
    EXPECT_STREQ(p.rec.nexilName, c.nexil);
    EXPECT_STREQ(p.rec.directory, c.dir);
    EXPECT_STREQ(p.rec.logFile, c.log);
    EXPECT_STREQ(p.rec.body, c.body);
    EXPECT_EQ(p.rec.hostId, c.hostId);
  }
}

TEST(NrsParse, DefaultedFlagsFollowWhatWasGiven) {
  Parsed p("vellnetobject");
  ASSERT_EQ(p.ok, 1);
  // A field that is left out is marked as defaulted. nodeIsLocal is 1 for the default node and -1
  // when a node is written out.
  EXPECT_EQ(p.rec.nodeDefaulted, 1);
  EXPECT_EQ(p.rec.nexilDefaulted, 1);
  EXPECT_EQ(p.rec.resourceDefaulted, 1);
  EXPECT_EQ(p.rec.nodeIsLocal, 1);
  Parsed q("!~3@n#nexil:x#dir:d#log:l#cmd!b");
  ASSERT_EQ(q.ok, 1);
  EXPECT_EQ(q.rec.nodeDefaulted, 0);
  EXPECT_EQ(q.rec.nodeIsLocal, -1);
  EXPECT_EQ(q.rec.nexilDefaulted, 0);
  EXPECT_EQ(q.rec.dirDefaulted, 0);
  EXPECT_EQ(q.rec.logDefaulted, 0);
  EXPECT_EQ(q.rec.resourceDefaulted, 0);
  EXPECT_EQ(q.rec.hostIdDefaulted, 0);
}

TEST(NrsParse, FailuresAndTheirMessages) {
  // 256 characters is the longest node that is accepted; 257 fails with "too long".
  const std::string node256(256, 'n'), node257(257, 'n');
  const std::string nodeText256 = "!@" + node256 + "#task!x";
  const std::string nodeText257 = "!@" + node257 + "#task!x";
  Parsed ok256(nodeText256.c_str());
  EXPECT_EQ(ok256.ok, 1);
  EXPECT_EQ(std::string(ok256.rec.node), node256);

  struct Case {
    const char *text, *message;
  };
  const Case cases[] = {
      {"", "NRS Parse Error: an empty string is not allowed."},
      {"a!b", "WARNING: leading '!' not found in NRS, and NRS contains other ! or #"},
      {"a#b", "WARNING: leading '!' not found in NRS, and NRS contains other ! or #"},
      {"!#z!x", "NRS Parse Error: The keyword 'z' is unknown."},
      {"!#!x", "NRS Parse Error: The keyword '' is unknown."},
      {"!@host~5!x", "NRS Parse Error: ! or # was expected."},
      {"!#task @host!x", "NRS Parse Error: ! or # was expected."},
      {"!#task word!x", "NRS Parse Error: ! or # was expected."},
      {"!xyz@h!x", "unrecognized protocol, missing '#' ? "},
      {"!~#task", "NRS Parse Error: host id was expected."},
      {"!@!x", "NRS Parse Error: node name was expected."},
      {"!#nexil:#task", "NRS Parse Error: nexil name was expected."},
      {"!#dir:!x", "NRS Parse Error: directory name was expected."},
      {"!#log:@", "NRS Parse Error: log file name was expected."},
      {"!@", "NRS Parse Error: the end of string was unexpected."},
      {"!#dir", "NRS Parse Error: the end of string was unexpected."},
      {nodeText257.c_str(), "NRS Parse Error: 'node name' is too long."},
      {"!@h#task!$TW_NRS_TEST_UNSET is kept", nullptr},
      {"!@$TW_NRS_TEST_UNSET#task!x",
       "NRS Parse Error: the environment variable 'TW_NRS_TEST_UNSET' is not defined."},
      {"!@${TW_NRS_TEST_UNSET}#task!x",
       "NRS Parse Error: the environment variable 'TW_NRS_TEST_UNSET' is not defined."},
      {"!@${HOME#task!x", "NRS Parse Error: environment expansion overflowed."},
  };
  // The variable is kept unset during the table so that each reference to it has to fail.
  ScopedEnv unset("TW_NRS_TEST_UNSET", nullptr);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    Parsed p(c.text);
    // A null message means the parse must succeed: a "$" in the body is not expanded.
    if (c.message == nullptr) {
      EXPECT_EQ(p.ok, 1) << p.err;
      continue;
    }
    EXPECT_EQ(p.ok, 0);
    EXPECT_STREQ(p.err, c.message);
  }
  Parsed bad("!#fooz!x");
  // After a failed parse the record keeps what was set up to that point. An unknown keyword leaves
  // the task type, while a stray word clears it to 0.
  EXPECT_EQ(bad.rec.resourceType, 4u) << "an unknown keyword fails before it is taken";
  Parsed other("!#task word!x");
  EXPECT_EQ(other.rec.resourceType, 0u) << "a stray word clears the resource type";
}

TEST(NrsParse, ExpansionStopsAtTheBodyAndHonoursEscapes) {
  ScopedEnv home("HOME", "/home/tester");
  ScopedEnv var("TW_NRS_NODE", "dbhost");
  // Node and directory are expanded, but the body keeps "$HOME" as written.
  Parsed p("!@$TW_NRS_NODE#dir:$HOME/run#task!cd $HOME");
  ASSERT_EQ(p.ok, 1) << p.err;
  EXPECT_STREQ(p.rec.node, "dbhost");
  EXPECT_STREQ(p.rec.directory, "/home/tester/run");
  EXPECT_STREQ(p.rec.body, "cd $HOME");

  Parsed braces("!@${TW_NRS_NODE}x#task!b");
  ASSERT_EQ(braces.ok, 1) << braces.err;
  EXPECT_STREQ(braces.rec.node, "dbhostx");

  Parsed escaped("!@a^$TW_NRS_NODE#task!b");
  ASSERT_EQ(escaped.ok, 1) << escaped.err;
  EXPECT_STREQ(escaped.rec.node, "a$TW_NRS_NODE");

  // "^^" escapes nothing after the first "^": the "$" is expanded.
  Parsed doubled("!@a^^$TW_NRS_NODE#task!b");
  ASSERT_EQ(doubled.ok, 1) << doubled.err;
  // The first "^" escapes the second, which leaves a literal "^" followed by an expanded variable.
  EXPECT_STREQ(doubled.rec.node, "a^dbhost");

  // A value that brings the text to 2,047 characters is refused.
  const std::string big(2045, 'v');
  ScopedEnv bigVar("TW_NRS_BIG", big.c_str());
  Parsed tooBig("!@$TW_NRS_BIG#task!b");
  EXPECT_EQ(tooBig.ok, 0);
  // Expansion that would go too far is reported with the "not defined" message, not as an
  // overflow.
  EXPECT_STREQ(tooBig.err,
               "NRS Parse Error: the environment variable 'TW_NRS_BIG' is not defined.");
  const std::string longText = "!@h#task!" + std::string(2100, 'b');
  Parsed tooLongText(longText.c_str());
  EXPECT_EQ(tooLongText.ok, 0);
  // Text beyond the limit fails with the overflow message even when it has no variable in it.
  EXPECT_STREQ(tooLongText.err, "NRS Parse Error: environment expansion overflowed.");
}

TEST(NrsParse, DefaultsFromTheEnvironment) {
  {
    ScopedEnv all("TARNWELL_NRS_ALL", "@srv#nexil:50377");
    // TARNWELL_NRS_ALL supplies node and launcher only when useEnv is 1. Fields taken from it
    // count as given, not as defaulted, so the printed form includes them.
    Parsed p("vellnetobject", NRS_RES_TASK, 1);
    ASSERT_EQ(p.ok, 1) << p.err;
    EXPECT_STREQ(p.rec.node, "srv");
    EXPECT_STREQ(p.rec.nexilName, "50377");
    EXPECT_EQ(p.rec.nodeDefaulted, 0);
    EXPECT_EQ(p.rec.nexilDefaulted, 0);
    EXPECT_EQ(p.print(0), "!@srv#nexil:50377#task!vellnetobject");
    Parsed noEnv("vellnetobject", NRS_RES_TASK, 0);
    EXPECT_STREQ(noEnv.rec.node, "::1");

    char name[64];
    EXPECT_EQ(NrsDefaultNexilName(name, sizeof name), 1);
    EXPECT_STREQ(name, "50377");
    // "50377" plus its NUL needs 6 bytes, so a size of 5 fails and leaves the buffer empty.
    EXPECT_EQ(NrsDefaultNexilName(name, 5), 0);
    EXPECT_STREQ(name, "");
  }
  {
    ScopedEnv all("TARNWELL_NRS_ALL", "!#zork");
    Parsed p("x", NRS_RES_TASK, 1);
    EXPECT_EQ(p.ok, 0);
    // A parse error inside the variable is reported with "; error parsing TARNWELL_NRS_ALL=" and
    // the variable's value added.
    EXPECT_STREQ(p.err,
                 "NRS Parse Error: The keyword 'zork' is unknown.; "
                 "error parsing TARNWELL_NRS_ALL=!#zork");
  }
  {
    ScopedEnv all("TARNWELL_NRS_ALL", nullptr);
    char name[64] = "x";
    // With the variable unset, the call returns 0 and clears the "x" already in the buffer.
    EXPECT_EQ(NrsDefaultNexilName(name, sizeof name), 0);
    EXPECT_STREQ(name, "");
  }
}

TEST(NrsFormat, LauncherAndCompactForms) {
  struct Case {
    const char *text, *launcher, *compact;
  };
  // Form 0 keeps everything that was given. The compact form 1 drops the host id, the default
  // launcher "tw64xil", a local node ("::1" or localhost) and the task keyword. That is why
  // "!@localhost#task" comes out empty.
  const Case cases[] = {
      {"!@dbhost#task!vellnetobject", "!@dbhost#task!vellnetobject", "!@dbhost!vellnetobject"},
      {"!@db#server!x", "!@db#server!x", "!@db#server!x"},
      {"!~12@db#cmd!ls", "!~12@db#cmd!ls", "!@db#cmd!ls"},
      {"!#nexil:tw64xil#task!x", "!#nexil:tw64xil#task!x", "!x"},
      {"!#nexil:other#dbf!x", "!#nexil:other#dbf!x", "!#dbf!x"},
      {"!@db#dir:/x y#log:l#spawn!run it", "!@db#dir:/x^ y#log:l#spawn!run it",
       "!@db#dir:/x^ y#log:l#spawn!run it"},
      {"!@localhost#task", "!@localhost#task", ""},
      {"!@::1#fork!b", "!@::1#fork!b", "!#fork!b"},
      {"!@^^^~^@^##monitor!m", "!@^^^~^@^##monitor!m", "!@^^^~^@^##monitor!m"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    Parsed p(c.text);
    ASSERT_EQ(p.ok, 1) << p.err;
    EXPECT_EQ(p.print(0), c.launcher);
    EXPECT_EQ(p.print(1), c.compact);
  }
}

TEST(NrsFormat, EscapedNamesReadBackUnchanged) {
  NrsRecord rec;
  NrsInit(&rec);
  NrsSetDefaults(&rec, NRS_RES_CMD);
  // Blank, "!", "#", "$", "@", "^", "~", tab and newline in names are printed with a "^" in front,
  // as the expected text shows. The body is printed without escapes.
  NrsSetNode(&rec, "h o!s#t$HOME@^~\tx\ny");
  NrsSetNexilName(&rec, "n!#$x");
  NrsSetDirectory(&rec, "/a b/$HOME");
  std::string body = "twlist -n $NAME ! #";
  // The body is filled in directly with snprintf, so it is printed just as it is stored.
  snprintf(rec.body, sizeof rec.body, "%s", body.c_str());
  char out[6144];
  char err[HOST_ERRTEXT_SIZE] = "";
  ASSERT_EQ(NrsToText(&rec, out, sizeof out, err), 1) << err;
  EXPECT_STREQ(out,
               "!@h^ o^!s^#t^$HOME^@^^^~^\tx^\ny#nexil:n^!^#^$x#dir:/a^ b/^$HOME#cmd!"
               "twlist -n $NAME ! #");
  // Parsed defaults to the task type, so getting the command type back proves the keyword was read
  // from the text.
  Parsed back(out, NRS_RES_TASK);
  ASSERT_EQ(back.ok, 1) << back.err;
  EXPECT_STREQ(back.rec.node, rec.node);
  EXPECT_STREQ(back.rec.nexilName, rec.nexilName);
  EXPECT_STREQ(back.rec.directory, rec.directory);
  EXPECT_STREQ(back.rec.body, rec.body);
  EXPECT_EQ(back.rec.resourceType, NRS_RES_CMD);
}

TEST(NrsFormat, FailuresAndTheirMessages) {
  Parsed p("!@db#task!x");
  char out[64];
  char err[HOST_ERRTEXT_SIZE] = "";
  // "!@db#task!x" has 11 characters, so sizes 1, 8 and 11 fail: even 11 leaves no room for the
  // NUL. Size 12 is the smallest that works.
  EXPECT_EQ(NrsFormat(0, &p.rec, out, 1, err), 0);
  EXPECT_STREQ(err, "Result is too large.");
  err[0] = '\0';
  EXPECT_EQ(NrsFormat(0, &p.rec, out, 8, err), 0);
  EXPECT_STREQ(err, "Result is too large.");
  err[0] = '\0';
  EXPECT_EQ(NrsFormat(0, &p.rec, out, 11, err), 0) << "no room for the body";
  EXPECT_EQ(NrsFormat(0, &p.rec, out, 12, err), 1);
  EXPECT_STREQ(out, "!@db#task!x");
  err[0] = '\0';
  p.rec.resourceType = 0;
  EXPECT_EQ(NrsFormat(0, &p.rec, out, sizeof out, err), 0);
  EXPECT_STREQ(err, "The resource type is unknown.");
  p.rec.resourceType = 9;
  // Type 0 fails with "unknown", and type 9 fails as well in the compact form.
  EXPECT_EQ(NrsFormat(1, &p.rec, out, sizeof out, err), 0);
}

TEST(NrsExpandToText, CompactFormOrAParseMessage) {
  ScopedEnv all("TARNWELL_NRS_ALL", "@elsewhere");
  char out[256] = "junk";
  char err[HOST_ERRTEXT_SIZE] = "";
  // Empty input gives empty output and success. Other input comes out in the compact form, and
  // TARNWELL_NRS_ALL is not applied. Parse errors are returned with "A parse error occurred before
  // printing: " in front.
  EXPECT_EQ(NrsExpandToText("", out, sizeof out, err), 1);
  EXPECT_STREQ(out, "");
  EXPECT_EQ(NrsExpandToText("!@dbhost#task!vellnetobject", out, sizeof out, err), 1);
  EXPECT_STREQ(out, "!@dbhost!vellnetobject");
  EXPECT_EQ(NrsExpandToText("!#nexil:7#server!s", out, sizeof out, err), 1)
      << "TARNWELL_NRS_ALL is not applied";
  EXPECT_STREQ(out, "!#nexil:7#server!s");
  EXPECT_STREQ(err, "");
  EXPECT_EQ(NrsExpandToText("!#q", out, sizeof out, err), 0);
  EXPECT_STREQ(err,
               "A parse error occurred before printing: NRS Parse Error: The keyword 'q' "
               "is unknown.");
}

TEST(NrsRecord, SettersAndSmallHelpers) {
  NrsRecord rec;
  NrsInit(&rec);
  EXPECT_EQ(rec.resourceType, 0u);
  // An empty launcher name goes back to the default and is marked as defaulted. An empty node
  // stays empty and is not defaulted, and its locality stays -1 until NrsNodeIsLocal answers 1.
  NrsSetNexilName(&rec, "");
  EXPECT_STREQ(rec.nexilName, "tw64xil");
  EXPECT_EQ(rec.nexilDefaulted, 1);
  NrsSetNode(&rec, "");
  EXPECT_STREQ(rec.node, "");
  EXPECT_EQ(rec.nodeDefaulted, 0);
  EXPECT_EQ(rec.nodeIsLocal, -1);
  EXPECT_EQ(NrsNodeIsLocal(&rec), 1) << "an empty node is this host";
  const std::string longName(300, 'x');
  NrsSetHostUser(&rec, longName.c_str());
  // A 300-character host user is cut to its first 256 characters.
  EXPECT_EQ(std::string(rec.hostUser), std::string(256, 'x'));
  EXPECT_EQ(rec.hostUserDefaulted, 0);

  // "tcp", "TCPIP" and "Default" are taken as protocol words; "TC" and "udp" are not.
  EXPECT_TRUE(NrsIsProtocolWord("tcp"));
  EXPECT_TRUE(NrsIsProtocolWord("TCPIP"));
  EXPECT_TRUE(NrsIsProtocolWord("Default"));
  EXPECT_FALSE(NrsIsProtocolWord("TC"));
  EXPECT_FALSE(NrsIsProtocolWord("udp"));

  char text[8] = "abcdef";
  // NrsEnsureBang adds a leading '!' only when one is missing. "abcdef" plus '!' and the NUL is 8
  // bytes, which is exactly the buffer size.
  NrsEnsureBang(text, sizeof text);
  EXPECT_STREQ(text, "!abcdef");
  char bang[8] = "!x";
  NrsEnsureBang(bang, sizeof bang);
  EXPECT_STREQ(bang, "!x");
}

}  // namespace
