// The per-session record against the stand-in's view of the root holder
// Array and its record of requests: DEFINE's values kept alive at their
// definition's slot, and the record made again after the library logged
// the session in again on its own.
#include <string>

#include "vantor_peer_fixture.h"

namespace {

std::string lineOf(const std::string &err, const std::string &name) {
  size_t at = err.find(name + ": ");
  if (at == std::string::npos) return "";
  return err.substr(at, err.find('\n', at) - at);
}

TEST_F(VantorPeerTest, DefinedObjectsLiveInTheRootHolder) {
  VtStandIn peer(dir_, 1);
  ASSERT_TRUE(peer.started());
  // The eleven built-in names take slots 2 to 12: x is 13, y 14, z 15.
  // z shares x's String, then x gets a new one and z is deleted.
  VtRunResult r = run({"-q"}, LoginLines(peer) +
                                  "RELEASEALL\n"
                                  "DEFINE x 'abc'\nDEFINE y 5\nDEFINE z x\nDEFINE x 'def'\n"
                                  "DEFINE z\nRELEASEALL\nDEFINE\nERRORCOUNT\nEXIT 0\n");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(Has(r.out, "ERRORCOUNT\n0\n")) << r.out;
  EXPECT_EQ(peer.wait(), 0) << peer.err();
  const std::string &err = peer.err();
  // Grown once for x and once for z; y's SmallInteger needs no slot.
  EXPECT_TRUE(Has(err, "request: perform size: 13\nrequest: perform size: 15\n")) << err;
  EXPECT_EQ(err.find("perform size: 14"), std::string::npos) << err;
  // Only x's current String is left; z's slot was cleared at its deletion.
  EXPECT_EQ(lineOf(err, "root holder"), "root holder: 15 slots, 13: 'def'") << err;
  // The tool gave up its own hold on both Strings (z's copy of 'abc' was
  // not given up twice): the last batch holds the two.
  std::string releases = lineOf(err, "releases");
  EXPECT_EQ(releases.substr(releases.rfind(' ')), " 2") << releases;
}

// The stand-in calls the relogin action during "relogin"'s execution.  The
// old session's named values are gone at once; the new holders are made
// before the next command, not inside the call that ran the action.
TEST_F(VantorPeerTest, ReloginMakesTheSessionRecordAgainBeforeTheNextCommand) {
  VtStandIn peer(dir_, 1);
  ASSERT_TRUE(peer.started());
  VtRunResult r = run({"-q"}, LoginLines(peer) +
                                  "DEFINE x 'abc'\nRUN\nrelogin\n%\nDEFINE x\n"
                                  "DEFINE y 'def'\nEXIT 0\n");
  EXPECT_EQ(r.status, 0) << r.out;
  // The execution's own result is kept: it came after the action.
  EXPECT_TRUE(Has(r.out, "relogin\n%\n3\n")) << r.out;
  EXPECT_TRUE(Has(r.out, "DEFINE x\nThere is no defined variable with that name.\n")) << r.out;
  EXPECT_EQ(peer.wait(), 0) << peer.err();
  const std::string &err = peer.err();
  EXPECT_TRUE(Has(err, "session: relogin answered 115 20\n")) << err;
  // The second session state comes after the relogin, before y is defined;
  // y takes a slot after the eleven names made again (2 to 12 first, then
  // x's 13, then 14 to 24).
  size_t first = err.find("request: perform __sessionStateAt:put: 3 @");
  size_t second = err.find("request: perform __sessionStateAt:put: 3 @", first + 1);
  ASSERT_NE(second, std::string::npos) << err;
  EXPECT_NE(err.substr(first, err.find('\n', first) - first),
            err.substr(second, err.find('\n', second) - second))
      << "a new root holder";
  size_t grown = err.find("request: perform size: 25\n");
  EXPECT_NE(grown, std::string::npos) << err;
  EXPECT_LT(second, grown) << err;
  EXPECT_EQ(lineOf(err, "root holder"), "root holder: 25 slots, 25: 'def'") << err;
}

}  // namespace
