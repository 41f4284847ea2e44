// SRP setters that the TLS library refuses, for the login tests of both
// libraries: the fakes stand in the binding's slots for one login
// (SrpSlotSwap) and call the real setter otherwise.
#ifndef TW_TESTS_SRP_REFUSAL_H
#define TW_TESTS_SRP_REFUSAL_H

#include <atomic>
#include <cstdint>

#include "ssl_library.h"

namespace srp_refusal {

// The real user-name setter, set by the test before it swaps the slot in.
inline SslFn_SSL_CTX_set_srp_username gRealUser = nullptr;
// User-name setter calls since the test last reset it to 0.
inline std::atomic<int> gUserCalls{0};

inline int RefuseUser(SSL_CTX *, char *) {
  return 0;
}

// The first call sets the credentials as the login is prepared; the second
// one, where the login keys TLS by the default SRP password, fails.
inline int RefuseSecondUser(SSL_CTX *ctx, char *user) {
  return gUserCalls.fetch_add(1) == 0 ? gRealUser(ctx, user) : 0;
}

// Puts fn in the binding's slot for its life, the old entry back after.
class SrpSlotSwap {
 public:
  SrpSlotSwap(uint32_t index, void *fn) : index_(index) {
    old_ = SslLibraryGet()->replaceSlot(index, fn);
  }
  ~SrpSlotSwap() { SslLibraryGet()->replaceSlot(index_, old_); }
  SrpSlotSwap(const SrpSlotSwap &) = delete;
  SrpSlotSwap &operator=(const SrpSlotSwap &) = delete;

 private:
  uint32_t index_;
  void *old_;
};

}  // namespace srp_refusal

#endif  // TW_TESTS_SRP_REFUSAL_H
