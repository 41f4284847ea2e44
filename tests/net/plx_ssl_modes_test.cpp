// The modes every TLS context of the libraries is made with, in each of
// the three kinds of state: reads and writes that the TLS library's own
// traffic interrupts are retried inside it, and a write made again with the
// same bytes may come from another buffer (a gathered write joins its
// pieces afresh each time).
#include <gtest/gtest.h>

#include "plx_ssl_state.h"
#include "ssl_library.h"
#include "support/ssl_env.h"

namespace plx_ssl_modes_test {
namespace {

constexpr long kCtrlMode = 33;     // SSL_CTRL_MODE; with 0 it only answers the modes
constexpr long kAutoRetry = 4;     // SSL_MODE_AUTO_RETRY
constexpr long kMovingBuffer = 2;  // SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER
constexpr long kPartialWrite = 1;  // SSL_MODE_ENABLE_PARTIAL_WRITE

TEST(PlxSslModesTest, EveryKindOfContextAcceptsAMovedWriteBufferAndRetriesItself) {
  UseInstalledSsl();
  ASSERT_EQ(SslStateInit(), 1);
  for (const uint32_t flags : {PLX_SSL_SRP_CLIENT, PLX_SSL_CERT_CLIENT, PLX_SSL_ANON_CLIENT}) {
    PlxSslState *state = PlxSslState::allocate();
    ASSERT_EQ(state->init(flags, 1, 0), 1) << "flags 0x" << std::hex << flags;
    const long modes = state->library->SSL_CTX_ctrl(state->context, kCtrlMode, 0, nullptr);
    EXPECT_EQ(modes & kMovingBuffer, kMovingBuffer) << "flags 0x" << std::hex << flags;
    EXPECT_EQ(modes & kAutoRetry, kAutoRetry) << "flags 0x" << std::hex << flags;
    // A write answers all its bytes or none: the transport's writers count on it.
    EXPECT_EQ(modes & kPartialWrite, 0) << "flags 0x" << std::hex << flags;
    PlxSslState::free(state);
  }
}

}  // namespace
}  // namespace plx_ssl_modes_test
