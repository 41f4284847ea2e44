// Help dialogues over small help files: the user's answers are scripted, and
// every prompt and every piece of output is recorded.
#include "host_help.h"

#include <cerrno>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host_errno_map.h"
#include "host_error.h"
#include "support/scratch_dir.h"

namespace {

// The callbacks are plain function pointers: they work on this state.
std::deque<std::string> answers;
std::vector<std::string> prompts;
std::string output;

char *scriptedPrompt(const char *prompt, char *buffer, int size) {
  prompts.emplace_back(prompt);
  if (answers.empty()) return nullptr;  // end of input
  snprintf(buffer, static_cast<size_t>(size), "%s", answers.front().c_str());
  answers.pop_front();
  return buffer;
}

void recordPrint(const char *text) {
  output += text;
}

const char *kHelpFile =
    "Help file of the tests\n"
    "This is the top text.\n"
    "! a comment that is never shown\n"
    "1 SET\n"
    "Text of SET.\n"
    "2 SESSION\n"
    "Text of SESSION with %s and %n in it.\n"
    "2 SETTINGS\n"
    "Text of SETTINGS.\n"
    "3 DEEP\n"
    "Deep text.\n"
    "2 LIMITS\n"
    "Text of LIMITS.\n"
    "1 SHOW\n"
    "# another comment\n"
    "Text of SHOW.\r\n"
    "1 EXIT\n"
    "Text of EXIT.\n";

class HelpBrowserTest : public ::testing::Test {
 protected:
  void SetUp() override { reset(); }

  // Forgets the dialogue, so that a table of cases starts each one afresh.
  void reset() {
    answers.clear();
    prompts.clear();
    output.clear();
  }

  // Runs a dialogue over content; answers what HostHelp answered.
  int run(const std::string &content, const char *topics, std::vector<std::string> script) {
    std::string path = dir_.write("vantorhlp.txt", content);
    answers.assign(script.begin(), script.end());
    int rc =
        HostHelp((dir_.path() + "/").c_str(), topics, scriptedPrompt, recordPrint, "vantorhlp.txt");
    EXPECT_TRUE(answers.empty()) << "answers left over";
    return rc;
  }

  ScratchDir dir_;
};

TEST_F(HelpBrowserTest, TypedAheadWordsShowOnlyTheLastTopic) {
  ASSERT_EQ(run(kHelpFile, "SET SESSION", {"", ""}), 1);
  // SET's text is passed over; SESSION has no subtopics, so the dialogue goes
  // back to SET without prompting at SESSION.  Help text is printed as it stands.
  EXPECT_EQ(output, "\nSET SESSION\n\nText of SESSION with %s and %n in it.\n");
  EXPECT_EQ(prompts, (std::vector<std::string>{"SET Topic? ", "Topic? "}));
}

TEST_F(HelpBrowserTest, MatchingIgnoresCaseAndTakesTheFirstPrefixInFileOrder) {
  struct Case {
    const char *topics;
    const char *shown;  // header and text of the topic reached
  } cases[] = {
      {"set se", "\nSET SESSION\n\nText of SESSION with %s and %n in it.\n"},
      {"SET SETT DE", "\nSET SETTINGS DEEP\n\nDeep text.\n"},
      {"s limits", "\nSET LIMITS\n\nText of LIMITS.\n"},
      {"sh", "\nSHOW\n\nText of SHOW.\n"},  // CR LF read as LF
  };
  for (const Case &c : cases) {
    reset();
    run(kHelpFile, c.topics, {});  // end of input leaves every level
    EXPECT_EQ(output.substr(0, strlen(c.shown)), c.shown) << c.topics;
  }
}

TEST_F(HelpBrowserTest, NoMatchDropsTheRestOfTheAnswer) {
  ASSERT_EQ(run(kHelpFile, "NOPE SET", {""}), 1);
  EXPECT_EQ(output, "Sorry, no help is available on that topic.\n");
  EXPECT_EQ(prompts, (std::vector<std::string>{"Topic? "}));
}

TEST_F(HelpBrowserTest, InteractiveDialogueFromTheTop) {
  ASSERT_EQ(run(kHelpFile, "", {"show", "?", "set", "", ""}), 1);
  const std::string topList =
      "\n\nHelp is available for:\nSET          SHOW         EXIT         \n";
  const std::string setList =
      "\n\nHelp is available for:\nSESSION      SETTINGS     LIMITS       \n";
  EXPECT_EQ(output, "This is the top text.\n" + topList +  // entering the top
                        "\nSHOW\n\nText of SHOW.\n" +      // no subtopics: back up at once
                        topList +                          // "?"
                        "\nSET\n\nText of SET.\n" + setList);
  EXPECT_EQ(prompts,
            (std::vector<std::string>{"Topic? ", "Topic? ", "Topic? ", "SET Topic? ", "Topic? "}));
}

TEST_F(HelpBrowserTest, EndOfInputLeavesEveryLevel) {
  ASSERT_EQ(run(kHelpFile, "SET SETTINGS", {}), 1);
  EXPECT_EQ(prompts, (std::vector<std::string>{"SET SETTINGS Topic? ", "SET Topic? ", "Topic? "}));
}

TEST_F(HelpBrowserTest, SubtopicColumns) {
  struct Case {
    std::vector<std::string> names;
    std::string listing;  // after "Help is available for:\n"
  } cases[] = {
      // Thirteen short names: rows of 6, 6 and 1.
      {{"T01", "T02", "T03", "T04", "T05", "T06", "T07", "T08", "T09", "T10", "T11", "T12",
        "TWELVECHARSX"},
       "T01          T02          T03          T04          T05          T06          \n"
       "T07          T08          T09          T10          T11          T12          \n"
       "TWELVECHARSX \n"},
      // A name whose length is a multiple of 13 takes one more column; a
      // name that would reach the seventh column starts a new row.
      {{"ALPHA", "B", "CCCCCCCCCCCC", "THIRTEENCHARS", "E", "F"},
       "ALPHA        B            CCCCCCCCCCCC THIRTEENCHARS             E            \n"
       "F            \n"},
      {{"A", "TWENTYSEVENCHARACTERSLONGXX", "B", "C"},
       "A            TWENTYSEVENCHARACTERSLONGXX            B            C            \n"},
  };
  for (const Case &c : cases) {
    reset();
    std::string content = "first line\n";
    for (const std::string &n : c.names) content += "1 " + n + "\ntext\n";
    run(content, "", {""});
    EXPECT_EQ(output, "\n\nHelp is available for:\n" + c.listing);
  }
}

TEST_F(HelpBrowserTest, LongTextsAndFormFeedsPause) {
  std::string content = "first line\n1 LONG\n";
  for (int i = 1; i <= 130; ++i) content += "line " + std::to_string(i) + "\n";
  content += "1 PAGED\nbefore\n\f\nafter\n";
  // The answers to the pauses are discarded, also when they look like topics.
  ASSERT_EQ(run(content, "LONG", {"PAGED", "EXIT", ""}), 1);
  const std::string pause = "\n\n\n";  // "\n", the prompt, "\n\n"
  std::string expected = "\nLONG\n\n";
  for (int i = 1; i <= 130; ++i) {
    if (i == 61 || i == 121) expected += pause;
    expected += "line " + std::to_string(i) + "\n";
  }
  EXPECT_EQ(output, expected);
  EXPECT_EQ(prompts, (std::vector<std::string>{"press RETURN to continue...",
                                               "press RETURN to continue...", "Topic? "}));

  reset();
  ASSERT_EQ(run(content, "PAGED", {"x", ""}), 1);
  EXPECT_EQ(output, "\nPAGED\n\nbefore\n" + pause + "after\n");
}

TEST_F(HelpBrowserTest, PathsKeepWithin39Characters) {
  const std::string a(20, 'A');
  const std::string b(20, 'B');
  std::string content = "first\n1 " + a + "\ntext a\n2 " + b + "\ntext b\n2 X\nx\n";
  run(content, "A B", {"", ""});
  EXPECT_EQ(output, "\n" + a + "...\n\ntext b\n");
  EXPECT_EQ(prompts, (std::vector<std::string>{a + " Topic? ", "Topic? "}));
}

TEST_F(HelpBrowserTest, FileThatCannotBeOpened) {
  const std::string missing = dir_.path() + "/no-such-dir/";
  int rc = HostHelp(missing.c_str(), "SET", scriptedPrompt, recordPrint, "vantorhlp.txt");
  EXPECT_EQ(rc, 0);
  char text[HOST_ERROR_MESSAGE_SIZE];
  int32_t code = 2;
  HostErrCodeText(&code, text, sizeof text);
  EXPECT_EQ(output,
            "An error occurred when opening file " + missing + "vantorhlp.txt:\n" + text + "\n");
  EXPECT_TRUE(prompts.empty());

  // A path too long for its buffer is not opened cut.
  reset();
  const std::string longDir = dir_.path() + "/" + std::string(2100, 'd') + "/";
  EXPECT_EQ(HostHelp(longDir.c_str(), "", scriptedPrompt, recordPrint, "vantorhlp.txt"), 0);
  code = HostRuntimeErrFromErrno(ENAMETOOLONG);
  HostErrCodeText(&code, text, sizeof text);
  EXPECT_EQ(output.rfind("An error occurred when opening file " + dir_.path() + "/ddd", 0), 0u);
  EXPECT_EQ(output.substr(output.size() - strlen(text) - 3), std::string(":\n") + text + "\n");
}

TEST_F(HelpBrowserTest, WholePathWithoutFileName) {
  std::string path = dir_.write("other.txt", kHelpFile);
  answers.assign({""});
  EXPECT_EQ(HostHelp(path.c_str(), "EXIT", scriptedPrompt, recordPrint, nullptr), 1);
  EXPECT_EQ(output, "\nEXIT\n\nText of EXIT.\n");
}

}  // namespace

namespace {

// Each topic one level below the one before, as deep as the file has room
// for: the dialogue goes down to the bottom and back up to the top without
// running out of stack.
TEST_F(HelpBrowserTest, ADeeplyNestedFileIsWalkedDownAndBackUp) {
  constexpr int kDepth = 200000;
  std::string content = "Deep help\nTop text.\n";
  for (int level = 1; level <= kDepth; level++) {
    content += std::to_string(level) + " T\n";
  }
  content += "Bottom text.\n";
  std::vector<std::string> script(kDepth, "T");
  ASSERT_EQ(run(content, "", script), 1);
  // One prompt on the way down at each level with subtopics, and one on the
  // way back up when the answers have run out.
  EXPECT_EQ(prompts.size(), 2u * kDepth);
  EXPECT_EQ(prompts.front(), "Topic? ");
  EXPECT_EQ(prompts.back(), "Topic? ");
  const std::string tail = "Bottom text.\n";
  ASSERT_GE(output.size(), tail.size());
  EXPECT_EQ(output.substr(output.size() - tail.size()), tail);
}

}  // namespace
