// EDIT on a pseudo-terminal with scripted editors: a changed file compiled,
// an unchanged one not, a failing editor, a compile error then a retry,
// EDIT LAST, and never a temporary file left behind.
#include <dirent.h>
#include <sys/stat.h>

#include "vantor_peer_fixture.h"

namespace {

class VantorEdit : public VantorPeerTest {
 protected:
  void SetUp() override {
    VantorPeerTest::SetUp();
    tmp_ = path("tmp");
    mkdir(tmp_.c_str(), 0700);
    // Editors: each takes the file's path as its last argument.
    file("ed_change.sh", "printf 'bark\\n\\t^%s\\n' \"'arf'\" > \"$1\"\n");
    file("ed_same.sh", "exit 0\n");
    file("ed_fail.sh", "exit 3\n");
    file("ed_gone.sh", "rm -f \"$1\"\n");
    // The first run leaves a compile error, the next ones a good method.
    file("ed_retry.sh", "if [ -f \"" + path("retried") +
                            "\" ]; then printf 'fixed\\n\\t^1\\n' > \"$1\"; "
                            "else printf 'fixed xyz\\n' > \"$1\"; touch \"" +
                            path("retried") + "\"; fi\n");
    file("ed_text.sh", "printf '3 + 4' > \"$1\"\n");
    // Records what it was given to edit.
    file("ed_copy.sh", "cp \"$1\" \"" + path("seen") + "\"\n");
  }

  std::vector<std::string> leftovers() const {
    std::vector<std::string> names;
    DIR *d = opendir(tmp_.c_str());
    if (d == nullptr) return names;
    while (dirent *e = readdir(d)) {
      std::string n = e->d_name;
      if (n != "." && n != "..") names.push_back(n);
    }
    closedir(d);
    return names;
  }

  std::string editor(const std::string &script) const {
    return "SET EDITORNAME: 'sh " + path(script) + "'\n";
  }

  std::string tmp_;
};

TEST_F(VantorEdit, EditorRunsCompilesRetriesAndLeavesNoTemporaryFile) {
  auto peer = startPeer({"--code", "plain"});
  VtRunOptions o = opts({"-q"});
  o.env.push_back({"TMPDIR", tmp_});
  o.unsetEnv.push_back("EDITOR");
  VtTty tty(o);
  ASSERT_TRUE(tty.expect("vantor> "));
  tty.send(LoginLines(*peer));
  ASSERT_TRUE(tty.expect("successful login")) << tty.output();

  // Without a name the editor is asked for; a name that failed is asked
  // for again.
  tty.send("EDIT NEW\n");
  ASSERT_TRUE(tty.expect("You must specify a class before you can edit methods.")) << tty.output();
  tty.send("LOOKUP Animal >> name\nEDIT NEW\n");
  ASSERT_TRUE(tty.expect("What name is used to invoke your editor? ")) << tty.output();
  tty.send("sh " + path("ed_fail.sh") + "\n");
  ASSERT_TRUE(tty.expect("An error occurred during editing.")) << tty.output();
  tty.send("EDIT NEW\n");
  ASSERT_TRUE(tty.expect("What name is used to invoke your editor? ")) << tty.output();
  tty.send("sh " + path("ed_same.sh") + "\n");
  ASSERT_TRUE(tty.expect("Do you want to compile your changes? ")) << tty.output();
  tty.send("n\n");
  ASSERT_TRUE(tty.expect("vantor 1> ")) << tty.output();

  // The method's source reaches the editor, with a final newline.
  tty.send(editor("ed_copy.sh") + "EDIT Animal >> name\n");
  ASSERT_TRUE(tty.expect("Do you want to compile your changes? ")) << tty.output();
  tty.send("n\n");
  ASSERT_TRUE(tty.expect("vantor 1> ")) << tty.output();
  EXPECT_EQ(VtReadFile(path("seen")), "name\n\t^name\n");

  // A changed file is compiled.
  tty.send(editor("ed_change.sh") + "EDIT Dog >> printOn:\n");
  ASSERT_TRUE(tty.expect("Do you want to compile your changes? ")) << tty.output();
  tty.send("yes\n");
  ASSERT_TRUE(tty.expect("Compiling...")) << tty.output();
  ASSERT_TRUE(tty.expect("vantor 1> ")) << tty.output();

  // Unchanged and answered no: nothing compiled.
  tty.send(editor("ed_same.sh") + "EDIT printOn:\n");
  ASSERT_TRUE(tty.expect("Do you want to compile your changes? ")) << tty.output();
  tty.send("  No\n");
  ASSERT_TRUE(tty.expect("vantor 1> ")) << tty.output();

  // A failing editor.
  tty.send(editor("ed_fail.sh") + "EDIT printOn:\n");
  ASSERT_TRUE(tty.expect("An error occurred during editing.")) << tty.output();
  ASSERT_TRUE(tty.expect("vantor 1> ")) << tty.output();

  // A file that is gone after the editor: no compile of nothing.
  tty.send(editor("ed_gone.sh") + "EDIT printOn:\n");
  ASSERT_TRUE(tty.expect("Do you want to compile your changes? ")) << tty.output();
  tty.send("y\n");
  ASSERT_TRUE(tty.expect("The edited file could not be read back.")) << tty.output();
  ASSERT_TRUE(tty.expect("vantor 1> ")) << tty.output();

  // A compile error, then edit and retry.
  tty.send(editor("ed_retry.sh") + "EDIT NEW CMETH\n");
  ASSERT_TRUE(tty.expect("Do you want to compile your changes? ")) << tty.output();
  tty.send("y\n");
  ASSERT_TRUE(tty.expect("Errors were found in compilation:")) << tty.output();
  ASSERT_TRUE(tty.expect("Do you want to edit and retry? ")) << tty.output();
  tty.send("y\n");
  ASSERT_TRUE(tty.expect("Do you want to compile your changes? ")) << tty.output();
  tty.send("y\n");
  ASSERT_TRUE(tty.expect("vantor 1> ")) << tty.output();

  // EDIT LAST after METHOD: compiles on the same side.
  tty.send("METHOD: Dog\nsit\n  ^0\n%\n");
  ASSERT_TRUE(tty.expect("vantor 1> ")) << tty.output();
  tty.send(editor("ed_same.sh") + "EDIT LAST\n");
  ASSERT_TRUE(tty.expect("Do you want to compile your changes? ")) << tty.output();
  tty.send("y\n");
  ASSERT_TRUE(tty.expect("Compiling...")) << tty.output();
  ASSERT_TRUE(tty.expect("vantor 1> ")) << tty.output();

  // EDIT LAST after RUN executes the edited text.
  tty.send("RUN\n6 * 7\n%\n");
  ASSERT_TRUE(tty.expect("42")) << tty.output();
  ASSERT_TRUE(tty.expect("vantor 1> ")) << tty.output();
  tty.send(editor("ed_same.sh") + "EDIT LAST\n");
  ASSERT_TRUE(tty.expect("Do you want to execute your changes? ")) << tty.output();
  tty.send("y\n");
  ASSERT_TRUE(tty.expect("Executing...")) << tty.output();
  ASSERT_TRUE(tty.expect("6 * 7\r\n\r\n%\r\n42\r\n")) << tty.output();
  ASSERT_TRUE(tty.expect("vantor 1> ")) << tty.output();

  // EDIT NEW TEXT is an execution text.
  tty.send(editor("ed_text.sh") + "EDIT NEW TEXT\n");
  ASSERT_TRUE(tty.expect("Do you want to execute your changes? ")) << tty.output();
  tty.send("y\n");
  ASSERT_TRUE(tty.expect("Executing...")) << tty.output();
  ASSERT_TRUE(tty.expect("3 + 4\r\n%\r\n7\r\n")) << tty.output();
  ASSERT_TRUE(tty.expect("vantor 1> ")) << tty.output();
  // EDIT LAST after an execution text asks to execute again.
  tty.send(editor("ed_same.sh") + "EDIT LAST\n");
  ASSERT_TRUE(tty.expect("Do you want to execute your changes? ")) << tty.output();
  tty.send("n\n");
  ASSERT_TRUE(tty.expect("vantor 1> ")) << tty.output();

  // Source read back in the source string class: UTF-8 bytes decoded, 7-bit
  // bytes made Unicode16 only when that is the class.
  for (const char *cmd :
       {"SET SOURCESTRINGCLASS UNICODE16\nEDIT Animal >> cafe\n", "EDIT Animal >> name\n",
        "SET SOURCESTRINGCLASS STRING\nEDIT Animal >> cafe\n"}) {
    tty.send(editor("ed_same.sh") + cmd);
    ASSERT_TRUE(tty.expect("Do you want to compile your changes? ")) << tty.output();
    tty.send("y\n");
    ASSERT_TRUE(tty.expect("Compiling...")) << tty.output();
    ASSERT_TRUE(tty.expect("vantor 1> ")) << tty.output();
  }

  tty.send("EDIT NEW sideways\n");
  ASSERT_TRUE(tty.expect("unknown 'edit new' option - sideways")) << tty.output();
  tty.send("EXIT\n");
  tty.wait();
  EXPECT_EQ(peer->wait(), 0) << peer->err();
  const std::string &log = peer->err();
  EXPECT_TRUE(Has(log, "code: compile Dog env 0/0 [printing]\ncode: source bark 13\n")) << log;
  EXPECT_TRUE(Has(log, "code: compile Dog class env 0/0 [printing]\ncode: source fixed 10\n"))
      << log;
  EXPECT_TRUE(
      Has(log, "code: source sit 9\ncode: compile Dog env 0/0 [printing]\ncode: source sit 9\n"))
      << log;
  EXPECT_TRUE(Has(log,
                  "code: compile Animal env 0/0 [accessing]\ncode: unicode16 source\n"
                  "code: source cafe 14\ncode: compile Animal env 0/0 [accessing]\n"
                  "code: unicode16 source\ncode: source name 12\n"
                  "code: compile Animal env 0/0 [accessing]\ncode: source cafe 14\n"))
      << log;
  // The unchanged edit and the failed editor compiled nothing.
  EXPECT_EQ(log.find("source printOn:"), std::string::npos) << log;
  EXPECT_TRUE(leftovers().empty()) << leftovers().front();
}

// A source of many pieces, longer than one fetch, reaches the editor
// byte for byte: nothing lost, doubled or shifted where pieces or fetches
// meet.
TEST_F(VantorEdit, LongSourceReachesTheEditorWhole) {
  auto peer = startPeer({"--code", "huge=300000"});
  VtRunOptions o = opts({"-q"});
  o.env.push_back({"TMPDIR", tmp_});
  VtTty tty(o);
  ASSERT_TRUE(tty.expect("vantor> "));
  tty.send(LoginLines(*peer));
  ASSERT_TRUE(tty.expect("successful login")) << tty.output();
  tty.send(editor("ed_copy.sh") + "EDIT Big >> huge\n");
  ASSERT_TRUE(tty.expect("Do you want to compile your changes? ")) << tty.output();
  tty.send("n\n");
  ASSERT_TRUE(tty.expect("vantor 1> ")) << tty.output();
  tty.send("EXIT\n");
  tty.wait();
  EXPECT_EQ(peer->wait(), 0) << peer->err();
  std::string expected = "huge\n";
  while (expected.size() < 300000) expected += "\t^self foo: 1 bar: 2; baz\n";
  const std::string seen = VtReadFile(path("seen"));
  EXPECT_EQ(seen.size(), expected.size());
  EXPECT_TRUE(seen == expected) << "the source differs from what the session holds";
  EXPECT_TRUE(leftovers().empty()) << leftovers().front();
}

// Compile warnings pause on a terminal while pause on warnings is on, and
// only then.
TEST_F(VantorEdit, CompileWarningsPauseWhenAskedTo) {
  auto peer = startPeer({"--code", "plain"});
  VtTty tty(opts({"-q"}));
  ASSERT_TRUE(tty.expect("vantor> "));
  tty.send(LoginLines(*peer));
  ASSERT_TRUE(tty.expect("successful login")) << tty.output();
  const std::string method = "METHOD: Dog\nwarn | unusedTemp |\n  ^1\n%\n";
  tty.send("DISPLAY PAUSEONWARNING\n" + method);
  ASSERT_TRUE(tty.expect("WARNING: unused temporary unusedTemp")) << tty.output();
  ASSERT_TRUE(
      tty.expect("Vantor pausing after warning, type <return> to continue, ctl-C to quit ?"))
      << tty.output();
  ASSERT_TRUE(tty.waitUntilReading()) << tty.output();
  tty.send("\n");
  ASSERT_TRUE(tty.expect("vantor 1> ")) << tty.output();
  tty.send("OMIT PAUSEONWARNING\n" + method + "EXIT\n");
  tty.wait();
  const std::string &out = tty.output();
  const size_t first = out.find("Vantor pausing");
  EXPECT_EQ(out.find("Vantor pausing", first + 1), std::string::npos) << out;
  EXPECT_EQ(peer->wait(), 0) << peer->err();
  // Both compiles reached the session.
  const std::string &log = peer->err();
  const size_t compile = log.find("code: source warn");
  ASSERT_NE(compile, std::string::npos) << log;
  EXPECT_NE(log.find("code: source warn", compile + 1), std::string::npos) << log;
}

}  // namespace

namespace {

// On a terminal the input stays UTF-8; files and FILEOUT TOFILE: take 8-bit.
TEST_F(VantorTest, FileFormat8BitOnATerminalWarnsAndKeepsTheTerminalUtf8) {
  VtTty tty(opts({"-q"}));
  ASSERT_TRUE(tty.expect("vantor> "));
  tty.send("FILEFORMAT 8BIT\nFILEFORMAT LATIN1\nERRORCOUNT\nEXIT\n");
  tty.wait();
  EXPECT_TRUE(Has(tty.output(),
                  "WARNING, cannot change tty stdin/stdout to 8BIT\r\n"
                  "fileformat 8BIT in effect for INPUT and FILEOUT TOFILE:\r\n"))
      << tty.output();
  EXPECT_TRUE(Has(tty.output(), "argument to FILEFORMAT must be either UTF8 or 8BIT"))
      << tty.output();
  EXPECT_TRUE(Has(tty.output(), "vantor> 2\r\n")) << tty.output();
}

}  // namespace

namespace {

// EDIT asks its questions on the terminal, never on a script's standard
// input: without a controlling terminal it is refused before any editor
// runs, and the script's next line runs as a command.
TEST_F(VantorEdit, WithoutATerminalEditIsRefusedAndTakesNoScriptLine) {
  struct Case {
    const char *name;
    bool editorSet;
  };
  const Case cases[] = {{"no editor: its name would be asked", false},
                        {"an editor: the questions after it would be asked", true}};
  file("ed_mark.sh", "touch \"" + path("ran") + "\"; printf '3 + 4' > \"$1\"\n");
  for (const Case &c : cases) {
    std::string peerDir = VtScratchDir();
    VtStandIn peer(peerDir, 1, "VantorR", 0x230, {"--code", "plain"});
    ASSERT_TRUE(peer.started());
    VtRunOptions o = opts({"-q"}, LoginLines(peer) + (c.editorSet ? editor("ed_mark.sh") : "") +
                                      "EDIT NEW TEXT\nREMARK next line\nERRORCOUNT\nEXIT\n");
    o.env.push_back({"TMPDIR", tmp_});
    o.unsetEnv.push_back("EDITOR");
    o.noTerminal = true;
    VtRunResult r = VtRun(o);
    EXPECT_TRUE(Has(r.out,
                    "EDIT NEW TEXT\nEDIT needs a terminal to ask its questions on; there "
                    "is none.\nvantor 1> REMARK next line\n"))
        << c.name << "\n"
        << r.out;
    EXPECT_TRUE(Has(r.out, "vantor 1> ERRORCOUNT\n1\n")) << c.name << "\n" << r.out;
    EXPECT_TRUE(Has(r.out, "vantor 1> EXIT\n")) << c.name << "\n" << r.out;
    EXPECT_FALSE(Has(r.out, "What name is used")) << c.name << "\n" << r.out;
    EXPECT_FALSE(VtFileExists(path("ran"))) << c.name;
    EXPECT_TRUE(leftovers().empty()) << c.name;
    peer.wait();
    VtRemoveDir(peerDir);
  }
}

// With the script on standard input and a terminal beside it, the questions
// are asked and answered on the terminal.
TEST_F(VantorEdit, QuestionsGoToTheTerminalWhileTheScriptIsPiped) {
  auto peer = startPeer({"--code", "plain"});
  file("script.vtr", LoginLines(*peer) + "EDIT NEW TEXT\nREMARK after the edit\nEXIT\n");
  VtRunOptions o = opts({"-q"});
  o.env.push_back({"TMPDIR", tmp_});
  o.unsetEnv.push_back("EDITOR");
  o.stdinFile = path("script.vtr");
  VtTty tty(o);
  ASSERT_TRUE(tty.expect("What name is used to invoke your editor? ")) << tty.output();
  ASSERT_TRUE(tty.waitUntilReading()) << tty.output();
  tty.send("sh " + path("ed_text.sh") + "\n");
  ASSERT_TRUE(tty.expect("Do you want to execute your changes? ")) << tty.output();
  ASSERT_TRUE(tty.waitUntilReading()) << tty.output();
  tty.send("y\n");
  ASSERT_TRUE(tty.expect("3 + 4\r\n%\r\n7\r\n")) << tty.output();
  ASSERT_TRUE(tty.expect("REMARK after the edit")) << tty.output();
  EXPECT_EQ(tty.wait(), 0) << tty.output();
  EXPECT_EQ(peer->wait(), 0) << peer->err();
}

}  // namespace
