// vantor's help file: a topic for every command word and every SET option,
// in the format the help browser reads, found by the vantor of the build
// tree without TARNWELL being set.
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "support/vt_fixture.h"
#include "vt_commands.h"
#include "vt_set_options.h"

namespace {

// Topic names by level, as the browser finds them: the first line is never a
// topic, a line that begins with a number starts one.  SET's subtopics are
// kept apart.
struct HelpTopics {
  std::vector<std::string> top;
  std::vector<std::string> setOptions;
  std::vector<std::string> strayLines;  // text lines the browser would misread
};

HelpTopics readHelpFile(const std::string &path) {
  HelpTopics t;
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  std::string parent;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '!' || line[0] == ' ') continue;
    size_t blank = line.find(' ');
    if (line[0] >= '0' && line[0] <= '9' && blank != std::string::npos) {
      int level = std::stoi(line.substr(0, blank));
      std::string name = line.substr(blank + 1);
      if (level == 1) {
        t.top.push_back(name);
        parent = name;
      } else if (level == 2 && parent == "SET") {
        t.setOptions.push_back(name);
      } else {
        t.strayLines.push_back(line);
      }
      continue;
    }
    t.strayLines.push_back(line);
  }
  return t;
}

TEST(VantorHelpFile, HasATopicForEveryCommandAndOnlyForCommands) {
  HelpTopics t = readHelpFile(VANTOR_HELP_FILE);
  EXPECT_TRUE(t.strayLines.empty()) << "first stray line: " << t.strayLines.front();
  std::set<std::string> topics(t.top.begin(), t.top.end());
  EXPECT_EQ(topics.size(), t.top.size()) << "a topic is written twice";
  std::set<std::string> commands;
  for (size_t i = 0; i < VtCommandTableSize; ++i) commands.insert(VtCommandTable[i].keyword);
  for (size_t i = 0; i < VtCommandExtraRowsSize; ++i) {
    commands.insert(VtCommandExtraRows[i].keyword);
  }
  for (const std::string &c : commands) EXPECT_TRUE(topics.count(c)) << "no topic for " << c;
  for (const std::string &n : topics) EXPECT_TRUE(commands.count(n)) << n << " is no command";
}

TEST(VantorHelpFile, SetSubtopicsNameSetOptionsAsWritten) {
  HelpTopics t = readHelpFile(VANTOR_HELP_FILE);
  ASSERT_FALSE(t.setOptions.empty());
  for (const std::string &name : t.setOptions) {
    const VtSetOption *row = VtFindSetOption(name);
    ASSERT_NE(row, nullptr) << name;
    EXPECT_EQ(row->ambiguity, nullptr) << name << " selects a refusal";
    EXPECT_EQ(std::string(row->keyword), name) << name << " selects another option";
  }
}

class VantorHelp : public VantorTest {};

// The browser's prompts read the following input lines: an empty line leaves
// a topic, a second one the browser.
TEST_F(VantorHelp, BrowsesATopicAndASubtopicFromTheBuildTreesFile) {
  VtRunOptions o = opts({"-q"}, "HELP RUN\n\nHELP SET USERNAME\n\n\nERRORCOUNT\n");
  o.env = {{"HOME", dir_}};
  o.unsetEnv.push_back("TARNWELL");
  VtRunResult r = VtRun(o);
  EXPECT_FALSE(Has(r.out, "Full help is not available")) << r.out;
  EXPECT_FALSE(Has(r.out, "Sorry, no help")) << r.out;
  EXPECT_TRUE(
      Has(r.out, "  Executes the Smalltalk statements on the following lines, up to a line\n"))
      << r.out;
  EXPECT_TRUE(Has(r.out, "  The user to log in as; a password set before is cleared.\n")) << r.out;
  EXPECT_FALSE(Has(r.out, "  Changes a setting:")) << "words typed ahead pass over SET's text\n"
                                                   << r.out;
  EXPECT_TRUE(Has(r.out, "ERRORCOUNT\n0\n")) << r.out;
}

}  // namespace
