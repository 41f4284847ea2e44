// One non-blocking export against a fresh stand-in session process: the
// request it must send, the reply the stand-in gives and the result the
// poll must collect.  The export tables of the non-blocking tests run
// through NbRunExportCase.
#ifndef TW_TESTS_RPC_NB_EXPORT_CASE_H
#define TW_TESTS_RPC_NB_EXPORT_CASE_H

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "support/nb_items.h"
#include "support/rpc_peer_rig.h"
#include "twk_err_jump.h"
#include "twk_nb.h"
#include "twk_session.h"

namespace rpc_test {

// A traversal buffer owned for the life of a test (or of its table).
struct NbTravBuf {
  TwkTravBufType *buf;
  explicit NbTravBuf(size_t size) : buf(TwkTravBufType::malloc(size)) {}
  ~NbTravBuf() { buf->free(); }
  NbTravBuf(const NbTravBuf &) = delete;
  NbTravBuf &operator=(const NbTravBuf &) = delete;
};

struct NbExportCase {
  const char *name;
  uint8_t code;
  std::function<void()> call;
  std::vector<NbWant> items;
  std::function<void(peer::PeerWriter &)> reply;
  int64_t result;
  // The object the reply gives the caller's own traversal record, if any
  // (checked by the test, which owns the record).
  OopType recordResult = 0;
};

// Calls c.call with the stand-in answering c.code by c.reply; the call must
// stay in progress, the poll collect c.result with no error, and the one
// request carry c.items.
inline void NbRunExportCase(const NbExportCase &c) {
  SCOPED_TRACE(c.name);
  ResetCallState();
  PeerRig rig(false);
  rig.session.on(c.code, int(c.items.size()),
                 [&c](const peer::PeerCommand &, peer::PeerReply &r) { c.reply(r.out); });
  rig.start();
  c.call();
  EXPECT_EQ(TwkCallInProgress(), 1);
  EXPECT_EQ(NbCollect(), c.result);
  EXPECT_EQ(TwkErr(nullptr), 0);
  rig.finish();
  const auto cmds = rig.session.commands();
  ASSERT_EQ(cmds.size(), 1u);
  EXPECT_EQ(cmds[0].code, c.code);
  NbExpectItems(cmds[0], c.items);
}

}  // namespace rpc_test

#endif
