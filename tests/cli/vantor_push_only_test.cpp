// OMIT PUSHONLY: the ONLY of OUTPUT PUSH is then ignored, so that nothing
// a script writes can be hidden from the terminal and the files below;
// DISPLAY PUSHONLY brings ONLY back.
#include "support/vt_fixture.h"

namespace {

class VantorPushOnly : public VantorTest {};

TEST_F(VantorPushOnly, OmitPushOnlyIgnoresOnlyUntilDisplayedAgain) {
  VtRunResult r = run({"-q"},
                      "OUTPUT PUSH low.log\n"
                      "OMIT PUSHONLY\nOUTPUT PUSH a.log ONLY\nREMARK seen\nOUTPUT POP\n"
                      "DISPLAY PUSHONLY\nOUTPUT PUSH b.log ONLY\nREMARK hidden\nOUTPUT POP\n"
                      "OMIT PU\nSTATUS\nOUTPUT POP\n");
  const std::string low = VtReadFile(path("low.log"));
  EXPECT_TRUE(Has(r.out, "vantor> REMARK seen\n")) << r.out;
  EXPECT_TRUE(Has(low, "vantor> REMARK seen\n")) << low;
  EXPECT_TRUE(Has(VtReadFile(path("a.log")), "vantor> REMARK seen\n"));
  EXPECT_FALSE(Has(r.out, "REMARK hidden")) << r.out;
  EXPECT_FALSE(Has(low, "REMARK hidden")) << low;
  EXPECT_TRUE(Has(VtReadFile(path("b.log")), "vantor> REMARK hidden\n"));
  // Two letters are enough; STATUS then names the setting.
  EXPECT_TRUE(Has(r.out, " omit pushonly\n")) << r.out;
  // The echo was on: nothing more is said.
  EXPECT_FALSE(Has(r.out, "\nOMIT PUSHONLY\n")) << r.out;
}

TEST_F(VantorPushOnly, QuietScriptShowsItsOutputAgainAfterOmitPushOnly) {
  file("s.vtr", "OUTPUT PUSH s.log ONLY\nREMARK hidden\nOMIT PUSHONLY\nREMARK shown\nOUTPUT POP\n");
  VtRunResult r = run({"-q", "-S", "s.vtr"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(Has(r.out, "REMARK hidden")) << r.out;
  EXPECT_TRUE(Has(r.out, "REMARK shown\n")) << r.out;
  // The echo was off when the setting took effect: the file says so.
  const std::string log = VtReadFile(path("s.log"));
  EXPECT_TRUE(Has(log, "OMIT PUSHONLY\nOMIT PUSHONLY\n")) << log;
}

}  // namespace
