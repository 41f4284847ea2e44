// DEFINE's values kept alive in the session's root holder Array, at their
// definition's slot, against the stand-in's view of that Array and its
// record of release requests.
#include <string>

#include "support/vt_fixture.h"
#include "support/vt_stand_in.h"

namespace {

std::string lineOf(const std::string &err, const std::string &name) {
  size_t at = err.find(name + ": ");
  if (at == std::string::npos) return "";
  return err.substr(at, err.find('\n', at) - at);
}

TEST_F(VantorTest, DefinedObjectsLiveInTheRootHolder) {
  VtStandIn peer(dir_, 1);
  ASSERT_TRUE(peer.started());
  // The eleven built-in names take slots 2 to 12: x is 13, y 14, z 15.
  // z shares x's String, then x gets a new one and z is deleted.
  VtRunResult r = run({"-q"},
                      "SET TARNWELL: tarnwell USERNAME: DataCurator PASSWORD: swordfish\n"
                      "SET VELLNETID: " +
                          peer.serviceNrs() +
                          "\nLOGIN\nRELEASEALL\n"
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

}  // namespace
