// The stand-in as a user runs it by hand: its usage, serving logins until
// it is stopped, and a login without a password refused as a session
// process refuses it.
#include "support/vt_fixture.h"
#include "support/vt_stand_in.h"

namespace {

class VantorStandIn : public VantorTest {};

TEST_F(VantorStandIn, HelpPrintsTheUsage) {
  for (const char *option : {"--help", "-h"}) {
    VtRunOptions o = opts({option});
    o.program = STAND_IN_PATH;
    VtRunResult r = VtRun(o);
    EXPECT_EQ(r.status, 0) << option;
    EXPECT_TRUE(Has(r.out, "Usage: vantor_stand_in ")) << option << "\n" << r.out;
    EXPECT_TRUE(Has(r.out, "--connections N")) << option << "\n" << r.out;
    EXPECT_EQ(r.err, "") << option;
  }
  // An option without its value is refused, never taken for a silent
  // default.
  VtRunOptions o = opts({"--port-file"});
  o.program = STAND_IN_PATH;
  VtRunResult r = VtRun(o);
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(Has(r.err, "option --port-file needs a value\nUsage: ")) << r.err;
}

// Without --connections it serves one login after another until it is
// stopped; a login without a password is answered with error 4051, and
// the stand-in counts no protocol fault for it.
TEST_F(VantorStandIn, ServesUntilStoppedAndRefusesALoginWithoutPassword) {
  VtStandIn peer(dir_, 0);
  ASSERT_TRUE(peer.started());
  const std::string net = "SET VELLNETID: " + peer.serviceNrs() + "\n";
  const std::string login =
      "SET TARNWELL: tarnwell USERNAME: DataCurator PASSWORD: swordfish\n" + net + "LOGIN\n";
  for (int round = 0; round < 2; ++round) {
    VtRunResult r = run({"-q"}, login + "RUN\n3 + 4\n%\nEXIT\n");
    EXPECT_TRUE(Has(r.out, "3 + 4\n%\n7\n")) << round << "\n" << r.out;
    EXPECT_EQ(r.status, 0) << round << "\n" << r.out;
  }
  VtRunResult r = run(
      {"-q"}, "SET TARNWELL: tarnwell USERNAME: DataCurator\n" + net + "LOGIN\nERRORCOUNT\nEXIT\n");
  EXPECT_TRUE(Has(r.out, "Number: 4051")) << r.out;
  EXPECT_TRUE(Has(r.out, "a login without a password is not allowed")) << r.out;
  EXPECT_EQ(peer.stop(), 0) << peer.err();
  EXPECT_TRUE(Has(peer.err(), "logins: 3\nlogouts: 2\n")) << peer.err();
  EXPECT_FALSE(Has(peer.err(), "protocol fault")) << peer.err();
}

}  // namespace
