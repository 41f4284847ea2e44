// Whether the TLS library that a client library loaded into this process
// does what a password login needs of it, asked of the TLS library alone,
// with nothing of the client libraries between: the start-up, then a client
// context of each mode made as the login's TLS state makes it (the same
// cipher lists, plx_ssl_ciphers.h), each in a TLS 1.2 handshake over memory
// with a server of the same library (SRP against a throw-away verifier,
// anonymous ECDH).
//
// A cold run asks it only where a login has failed with nothing failing,
// after an allocation failed earlier in the child: the TLS library keeps a
// failed start-up, and what a failure it swallowed left half made (an
// algorithm never to be fetched), for the life of the process, so the
// probe's contexts and handshakes meet the state that the login met.  It
// runs with nothing failing and leaves that state as it found it.
#ifndef TW_TESTS_ALLOC_FAIL_TLS_PROBE_H
#define TW_TESTS_ALLOC_FAIL_TLS_PROBE_H

#include <cstddef>

// The steps the TLS library may refuse, as bits.  A step that cannot be
// tried because an earlier one was refused counts as refused: a start-up
// refused sets every bit, a context refused its handshake's too.
enum : unsigned {
  kAllocFailTlsStartUp = 1u << 0,      // the binding's start-up: its calls, order and options
  kAllocFailTlsSrpContext = 1u << 1,   // the SRP client context, its user name and password
  kAllocFailTlsAnonContext = 1u << 2,  // the anonymous client context (launcher calls)
  kAllocFailTlsAnonHandshake = 1u << 3,
  kAllocFailTlsSrpHandshake = 1u << 4,
  kAllocFailTlsEverything = (1u << 5) - 1,
};

// Which of the steps asked (and of those that the probe took on the way to
// them) the TLS library refuses now; the start-up is always taken, and the
// handshakes, the dearest steps under emulation, only where asked.  0 where
// it does them all, where no client library has loaded it yet, and where it
// lacks a call the probe makes: nothing is excused then.
unsigned AllocFailTlsRefusals(unsigned asked = kAllocFailTlsEverything);

// The names of the steps in refusals, for a note; written without
// allocating.
void AllocFailTlsRefusalsText(unsigned refusals, char *out, size_t size);

#endif
