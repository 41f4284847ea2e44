// The object a text block is executed as: its bytes read as the input
// file's format and made an object of the source string class.  The
// stand-in records every executed source that is not a String of 7-bit
// bytes ("executed: <class> <bytes>") and the text every RUNBLOCK sends.
#include <algorithm>
#include <string>
#include <vector>

#include "support/vt_fixture.h"
#include "support/vt_stand_in.h"

namespace {

class VantorBlockSource : public VantorTest {
 protected:
  static std::vector<std::string> executed(const std::string &err) {
    std::vector<std::string> lines;
    for (size_t at = 0, end = 0; at < err.size(); at = end + 1) {
      end = std::min(err.find('\n', at), err.size());
      const std::string line = err.substr(at, end - at);
      if (line.starts_with("executed: ")) lines.push_back(line.substr(10));
      if (line.starts_with("request: runBlock ")) lines.push_back(line.substr(9));
    }
    return lines;
  }
};

TEST_F(VantorBlockSource, BlocksFollowTheFileFormatAndTheSourceStringClass) {
  struct Case {
    const char *what;
    const char *stringClass;
    const char *format;
    const char *command;   // a RUN block or an EXEC line
    const char *recorded;  // "" when a 7-bit String went as it was read
  };
  const Case cases[] = {
      {"7-bit text as a String", "String", "UTF8", "RUN\n3 + 4\n%\n", ""},
      {"7-bit text widened", "Unicode16", "UTF8", "RUN\n3 + 4\n%\n",
       "154369 3\\x00 \\x00+\\x00 \\x004\\x00\\x0a\\x00"},
      {"UTF-8 decoded to a String", "String", "UTF8", "RUN\n'caf\xc3\xa9'\n%\n",
       "74753 'caf\\xe9'\\x0a"},
      {"UTF-8 decoded to Unicode16", "Unicode16", "UTF8", "RUN\n'\xc3\xa9'\n%\n",
       "154369 '\\x00\\xe9\\x00'\\x00\\x0a\\x00"},
      {"8-bit bytes kept in a String", "String", "8BIT", "RUN\n'\xc3\xa9'\n%\n",
       "74753 '\\xc3\\xa9'\\x0a"},
      {"8-bit bytes widened", "Unicode16", "8BIT", "RUN\n'\xe9'\n%\n",
       "154369 '\\x00\\xe9\\x00'\\x00\\x0a\\x00"},
      {"EXEC's text on its line decoded", "String", "UTF8", "EXEC 'caf\xc3\xa9' %\n",
       "74753 'caf\\xe9' "},
      {"a file's carriage returns dropped", "String", "UTF8", "RUN\r\n'\xc3\r\xa9'\r\n%\r\n",
       "74753 '\\xe9'\\x0a"},
      // RUNBLOCK sends the block as the UTF-8 text of the widened source.
      {"a block widened, sent as UTF-8", "Unicode16", "UTF8", "RUNBLOCK 7 ''\n'\xc3\xa9'\n%\n",
       "runBlock '\xc3\xa9' in 7 with 0"},
  };
  VtStandIn peer(dir_, 1, "VantorR", 0x230, {"--code", "plain"});
  ASSERT_TRUE(peer.started());
  std::string input =
      "SET TARNWELL: tarnwell USERNAME: DataCurator PASSWORD: swordfish\n"
      "SET VELLNETID: " +
      peer.serviceNrs() + "\nLOGIN\n";
  std::vector<std::string> expected;
  int n = 0;
  for (const Case &c : cases) {
    std::string name = "block" + std::to_string(n++) + ".vtr";
    file(name, std::string("SET SOURCESTRINGCLASS ") + c.stringClass + "\nFILEFORMAT " + c.format +
                   "\n" + c.command);
    input += "INPUT " + name + "\n";
    if (*c.recorded != '\0') expected.push_back(c.recorded);
  }
  VtRunResult r = run({"-q"}, input + "EXIT 0\n");
  EXPECT_EQ(r.status, 0) << r.out;
  // A widened 7-bit block still runs as the same text.
  size_t first = r.out.find("3 + 4\n%\n7\n");
  EXPECT_NE(first, std::string::npos) << r.out;
  EXPECT_NE(r.out.find("3 + 4\n%\n7\n", first + 1), std::string::npos) << r.out;
  EXPECT_EQ(peer.wait(), 0) << peer.err();
  std::vector<std::string> got = executed(peer.err());
  ASSERT_EQ(got.size(), expected.size()) << peer.err();
  for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], expected[i]) << i;
}

}  // namespace
