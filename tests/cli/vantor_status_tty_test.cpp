// STATUS's input rows at a terminal: no line editor, and a note when the
// terminal sends UTF-8 while its input is read as 8-bit.
#include "support/vt_fixture.h"

namespace {

class VantorStatusTty : public VantorTest {};

// The row that starts with head, without its line end.
std::string row(const std::string &text, const std::string &head) {
  size_t at = text.rfind(head);
  if (at == std::string::npos) return "<" + head + " not found>";
  size_t end = text.find_first_of("\r\n", at);
  return text.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

TEST_F(VantorStatusTty, FileFormatRowNamesAUtf8TerminalReadAsEightBit) {
  struct Case {
    const char *name;
    std::vector<std::pair<std::string, std::string>> env;
    std::vector<std::string> unset;
    const char *before;  // commands before STATUS
    const char *fileFormat;
  } cases[] = {
      {"LC_ALL names UTF-8",
       {{"LC_ALL", "C.UTF-8"}},
       {},
       "",
       "fileformat           8bit (tty stdin is utf8)"},
      {"LANG alone names UTF-8",
       {{"LANG", "C.UTF-8"}},
       {"LC_ALL", "LC_CTYPE"},
       "",
       "fileformat           8bit (tty stdin is utf8)"},
      {"LC_ALL wins over LANG",
       {{"LC_ALL", "C"}, {"LANG", "C.UTF-8"}},
       {},
       "",
       "fileformat           8bit"},
      {"no locale named", {}, {"LC_ALL", "LC_CTYPE", "LANG"}, "", "fileformat           8bit"},
      {"input read as UTF-8",
       {{"LC_ALL", "C.UTF-8"}},
       {},
       "FILEFORMAT UTF8\n",
       "fileformat           utf8"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    VtRunOptions o = opts({"-q"});
    for (const auto &e : c.env) o.env.push_back(e);
    for (const std::string &u : c.unset) o.unsetEnv.push_back(u);
    VtTty tty(o);
    ASSERT_TRUE(tty.expect("vantor> "));
    tty.send(std::string(c.before) + "STATUS\nEXIT 0\n");
    EXPECT_EQ(tty.wait(), 0) << tty.output();
    EXPECT_EQ(row(tty.output(), "fileformat "), c.fileFormat) << tty.output();
    EXPECT_EQ(row(tty.output(), " not using line editor"), " not using line editor");
  }
  // Off a terminal there is no terminal to speak of.
  VtRunOptions o = opts({"-q"}, "STATUS\n");
  o.env.push_back({"LC_ALL", "C.UTF-8"});
  VtRunResult r = VtRun(o);
  EXPECT_EQ(row(r.out, "fileformat "), "fileformat           8bit") << r.out;
}

}  // namespace
