// The exports that make a key object from a text release it also when the
// lookup or store under it fails, with and without an error jump pushed,
// and the caller receives the failure of the lookup or store, never one of
// the release.
#include <gtest/gtest.h>

#include <csetjmp>
#include <cstring>
#include <string>
#include <vector>

#include "support/rpc_peer_rig.h"
#include "twk_err_jump.h"
#include "twk_symbols.h"

namespace dict_key_release_test {

constexpr OopType kFailing = 0xBAD01;  // a dictionary the stand-in refuses
constexpr OopType kKey = 0x60001;
constexpr int32_t kUseRefused = 2101;
constexpr int32_t kReleaseRefused = 2106;

peer::PeerErrorRecord refusal(int32_t number, const char *text) {
  peer::PeerErrorRecord rec;
  rec.category = 231169;
  rec.number = number;
  rec.message = text;
  return rec;
}

struct KeyedExport {
  const char *name;
  uint8_t useCode;
  void (*call)();
};

const std::vector<KeyedExport> &keyedExports() {
  static OopType value;
  static OopType assoc;
  static const std::vector<KeyedExport> all = {
      {"TwkSymDictAt", 97, [] { TwkSymDictAt(kFailing, "k", &value, &assoc); }},
      {"TwkSymDictAtPut", 96, [] { TwkSymDictAtPut(kFailing, "k", 0x2A); }},
      {"TwkStrKeyValueDictAt", 77, [] { TwkStrKeyValueDictAt(kFailing, "k", &value); }},
      {"TwkStrKeyValueDictAtPut", 112, [] { TwkStrKeyValueDictAtPut(kFailing, "k", 0x2A); }},
  };
  return all;
}

// Calls the export under a pushed error jump; answers whether the jump was
// taken.  Static state only: a long jump back into this frame must not
// depend on its locals.
jmp_buf gJump;
const KeyedExport *gExport;

bool callUnderJump(const KeyedExport &e) {
  gExport = &e;
  if (setjmp(gJump) == 0) {
    TwkPushErrJump(gJump);
    gExport->call();
    TwkPopErrJump(gJump);
    return false;
  }
  return true;
}

class DictKeyReleaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rpc_test::ResetCallState();
    auto &s = rig.session;
    s.on(90, 3, [](const peer::PeerCommand &, peer::PeerReply &r) { r.out.oop(kKey); });
    for (uint8_t code : {97, 96, 77, 112}) {
      s.on(code,
           code == 97   ? 2
           : code == 96 ? 3
                        : 5,
           [](const peer::PeerCommand &, peer::PeerReply &r) {
             r.out.errorPacket(refusal(kUseRefused, "use refused"));
           });
    }
    s.on(54, 1, [this](const peer::PeerCommand &, peer::PeerReply &r) {
      if (releaseFails) return r.out.errorPacket(refusal(kReleaseRefused, "release refused"));
      r.out.result();
    });
    rig.start();
  }
  void TearDown() override { rig.finish(); }

  std::vector<peer::PeerCommand> take() {
    std::vector<peer::PeerCommand> all = rig.session.commands();
    std::vector<peer::PeerCommand> out(all.begin() + long(seen), all.end());
    seen = all.size();
    return out;
  }

  rpc_test::PeerRig rig{false};
  size_t seen = 0;
  bool releaseFails = false;
};

TEST_F(DictKeyReleaseTest, AFailedUseReleasesTheKeyAndKeepsItsOwnError) {
  for (bool releaseFails_ : {false, true}) {
    releaseFails = releaseFails_;
    for (bool jump : {true, false}) {
      for (const KeyedExport &e : keyedExports()) {
        SCOPED_TRACE(std::string(e.name) + (jump ? " under a jump" : " without a jump") +
                     (releaseFails ? ", release refused" : ""));
        if (jump) {
          EXPECT_TRUE(callUnderJump(e));
        } else {
          e.call();
        }
        const std::vector<peer::PeerCommand> cmds = take();
        ASSERT_EQ(cmds.size(), 3u);
        EXPECT_EQ(cmds[1].code, e.useCode);
        EXPECT_EQ(cmds[2].code, 54);
        EXPECT_EQ(cmds[2].items[0].words, std::vector<uint64_t>{kKey});
        TwkErrorSType err;
        ASSERT_EQ(TwkErr(&err), 1);
        EXPECT_EQ(err.number, kUseRefused);
        EXPECT_STREQ(err.message, "use refused");
      }
    }
  }
}

// A use that succeeds leaves a failed release to the caller, as before.
TEST_F(DictKeyReleaseTest, AFailedReleaseAfterASuccessfulUseStillReachesTheCaller) {
  rig.session.on(97, 2, [](const peer::PeerCommand &, peer::PeerReply &r) {
    r.out.oop(0x70001);
    r.out.oop(0x80001);
  });
  releaseFails = true;
  EXPECT_TRUE(callUnderJump(keyedExports()[0]));
  TwkErrorSType err;
  ASSERT_EQ(TwkErr(&err), 1);
  EXPECT_EQ(err.number, kReleaseRefused);
  EXPECT_EQ(take().size(), 3u);
}

}  // namespace dict_key_release_test
