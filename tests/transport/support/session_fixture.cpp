/*
 * Gives each SessionTest a freshly initialised transport on the one-lock test policy, plus a
 * process-wide byte sink. Output flushed through CaptureWrite lands in CapturedBytes, which SetUp
 * clears. receive places bytes straight into the input buffer as though the connection had
 * delivered them.
 */
#include "support/session_fixture.h"

#include <cstdlib>
#include <cstring>

#include "support/one_lock_test_policy.h"

std::vector<uint8_t> &CapturedBytes() {
  static std::vector<uint8_t> bytes;
  return bytes;
}

void CaptureWrite(PlxSession *s, const uint8_t *bytes, size_t n) {
  CapturedBytes().insert(CapturedBytes().end(), bytes, bytes + n);
  // The transmitted count grows with the captured bytes, so tests can check the two against each
  // other.
  s->physicalBytesTransmitted += static_cast<int64_t>(n);
}

void SessionTest::SetUp() {
  unsetenv("TARNWELL_PLX_BUFFER");
  unsetenv("TW_PLX_DEBUG");
  CapturedBytes().clear();
  s = static_cast<PlxSession *>(malloc(sizeof(PlxSession)));
  ASSERT_EQ(PlxInitSession(s, 1, OneLockTestPolicy()), 1);
}

void SessionTest::TearDown() {
  PlxFreeSession(&s);
}

void SessionTest::addPending(size_t n) {
  // CaptureWrite is the write function handed to reserveOutput, so any bytes it sends out land in
  // CapturedBytes.
  uint8_t *p = reserveOutput(s, n, CaptureWrite);
  // pattern is a uint8_t and wraps, so after 255 the next byte is 0.
  for (size_t i = 0; i < n; i++) p[i] = pattern++;
  s->outputPtr += n;
}

void SessionTest::receive(const std::vector<uint8_t> &bytes) {
  // Written at inputLimit with no bound check: the caller must keep bytes within the free space of
  // the input buffer.
  memcpy(s->inputLimit, bytes.data(), bytes.size());
  s->inputLimit += bytes.size();
  s->physicalBytesReceived += static_cast<int64_t>(bytes.size());
}
