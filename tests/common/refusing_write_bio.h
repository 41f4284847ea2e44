// A socket that refuses a TLS connection's writes although poll() says it is
// writable, as one does that cannot get memory (the system's TCP memory
// limit, a memory cgroup at its limit): a filter put in front of the
// connection's write BIO answers its first writes with "retry" and passes
// the later ones on, or fails them for good.  For the tests of both
// libraries' breaks over TLS.
#ifndef TW_TESTS_REFUSING_WRITE_BIO_H
#define TW_TESTS_REFUSING_WRITE_BIO_H

#include <openssl/bio.h>
#include <openssl/ssl.h>

namespace refusing_write_bio {

struct Gate {
  int refusals;   // writes still to be answered "retry"
  bool thenFail;  // after them, every write fails for good (else passes on)
  int refused;    // writes answered "retry" so far
};

inline int GateWrite(BIO *b, const char *data, int n) {
  Gate *gate = static_cast<Gate *>(BIO_get_data(b));
  BIO_clear_retry_flags(b);
  if (gate->refusals > 0) {
    gate->refusals--;
    gate->refused++;
    BIO_set_retry_write(b);
    return -1;
  }
  if (gate->thenFail) return -1;  // no retry flag: a failure for good
  const int r = BIO_write(BIO_next(b), data, n);
  BIO_copy_next_retry(b);
  return r;
}

inline long GateCtrl(BIO *b, int cmd, long num, void *ptr) {
  BIO *next = BIO_next(b);
  return next == nullptr ? 0 : BIO_ctrl(next, cmd, num, ptr);
}

inline int GateCreate(BIO *b) {
  BIO_set_data(b, new Gate{0, false, 0});
  BIO_set_init(b, 1);
  return 1;
}

inline int GateDestroy(BIO *b) {
  delete static_cast<Gate *>(BIO_get_data(b));
  BIO_set_data(b, nullptr);
  return 1;
}

// Made once; it lives as long as the process.
inline const BIO_METHOD *GateMethod() {
  static BIO_METHOD *method = [] {
    BIO_METHOD *m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_FILTER, "refusing write gate");
    if (m == nullptr) return m;
    BIO_meth_set_write(m, GateWrite);
    BIO_meth_set_ctrl(m, GateCtrl);
    BIO_meth_set_create(m, GateCreate);
    BIO_meth_set_destroy(m, GateDestroy);
    return m;
  }();
  return method;
}

// Puts a gate in front of ssl's write BIO: its first `refusals` writes are
// answered "retry" with nothing taken; the later ones go on to the socket,
// or fail for good when thenFail.  The gate goes with the connection.
// Answers the gate, or null when it could not be made.
inline Gate *RefuseWrites(SSL *ssl, int refusals, bool thenFail = false) {
  BIO *socketBio = ssl == nullptr ? nullptr : SSL_get_wbio(ssl);
  const BIO_METHOD *method = GateMethod();
  if (socketBio == nullptr || method == nullptr) return nullptr;
  BIO *gate = BIO_new(method);
  if (gate == nullptr) return nullptr;
  Gate *g = static_cast<Gate *>(BIO_get_data(gate));
  g->refusals = refusals;
  g->thenFail = thenFail;
  // The socket BIO stays the read BIO too; the connection's reference to it
  // as write BIO is given up below.
  BIO_up_ref(socketBio);
  BIO_push(gate, socketBio);
  SSL_set0_wbio(ssl, gate);
  return g;
}

}  // namespace refusing_write_bio

#endif  // TW_TESTS_REFUSING_WRITE_BIO_H
