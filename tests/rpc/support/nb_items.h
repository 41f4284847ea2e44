// The expected argument items of a request that a non-blocking export
// sends, and the poll that collects its reply.
#ifndef TW_TESTS_RPC_NB_ITEMS_H
#define TW_TESTS_RPC_NB_ITEMS_H

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "peer_codec.h"
#include "peer_session.h"
#include "twk_nb.h"

namespace rpc_test {

// One expected item: scalars by value, texts by their bytes, arrays by
// their words.
struct NbWant {
  peer::ArgKind kind;
  uint64_t scalar = 0;
  std::string text;
  std::vector<uint64_t> words;
};

inline NbWant NbOop(uint64_t v) {
  return {peer::ArgKind::oop, v, {}, {}};
}
inline NbWant NbI32(int32_t v) {
  return {peer::ArgKind::int32, uint64_t(uint32_t(v)), {}, {}};
}
inline NbWant NbU32(uint32_t v) {
  return {peer::ArgKind::uint32, v, {}, {}};
}
inline NbWant NbI64(int64_t v) {
  return {peer::ArgKind::i64, uint64_t(v), {}, {}};
}
inline NbWant NbText(std::string t) {
  return {peer::ArgKind::byteArray, 0, std::move(t), {}};
}
inline NbWant NbOops(std::vector<uint64_t> w) {
  return {peer::ArgKind::oopArray, 0, {}, std::move(w)};
}
inline NbWant NbReports(std::string t) {
  return {peer::ArgKind::objReports, 0, std::move(t), {}};
}

inline void NbExpectItems(const peer::PeerCommand &cmd, const std::vector<NbWant> &want) {
  ASSERT_EQ(cmd.items.size(), want.size()) << "request " << int(cmd.code);
  for (size_t i = 0; i < want.size(); i++) {
    const peer::PeerItem &got = cmd.items[i];
    SCOPED_TRACE("request " + std::to_string(cmd.code) + " item " + std::to_string(i));
    EXPECT_EQ(int(got.kind), int(want[i].kind));
    switch (want[i].kind) {
      case peer::ArgKind::byteArray:
      case peer::ArgKind::objReports:
        EXPECT_EQ(got.asText(), want[i].text);
        break;
      case peer::ArgKind::oopArray:
        EXPECT_EQ(got.words, want[i].words);
        break;
      case peer::ArgKind::int32:
        EXPECT_EQ(got.asInt(), int32_t(want[i].scalar));
        break;
      default:
        EXPECT_EQ(got.scalar, want[i].scalar);
    }
  }
}

// Polls until the reply is complete (each poll waits up to 5 s for bytes
// that the stand-in has already been told to send).
inline int64_t NbCollect() {
  int64_t result = 0;
  int a = 0;
  for (int i = 0; i < 20 && a != TWK_NB_RESULT_READY; i++) a = TwkNbEndPoll(&result, 5000);
  EXPECT_EQ(a, TWK_NB_RESULT_READY);
  return result;
}

}  // namespace rpc_test

#endif
