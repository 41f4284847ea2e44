// A transport object made as the session table makes it, and an output sink
// that stands in for the connection.
#ifndef TW_TESTS_SESSION_FIXTURE_H
#define TW_TESTS_SESSION_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "plx_session.h"

// Bytes "written to the connection" by CaptureWrite, in order.
std::vector<uint8_t> &CapturedBytes();
// A PlxWriteFn that appends to CapturedBytes() and counts the bytes as
// transmitted.
void CaptureWrite(PlxSession *s, const uint8_t *bytes, size_t n);

class SessionTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Appends n pattern bytes (value = running counter) to the pending output.
  void addPending(size_t n);
  // Appends bytes as if read from the connection.
  void receive(const std::vector<uint8_t> &bytes);

  PlxSession *s = nullptr;
  uint8_t pattern = 0;
};

#endif
