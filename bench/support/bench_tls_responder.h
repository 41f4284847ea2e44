// The responder of bench_responder.h behind TLS: each connection begins with
// an anonymous TLS 1.2 handshake (the mode of the launcher calls; sessions use
// SRP, whose record layer costs the same), then the setup and the replies
// travel inside TLS.  OpenSSL is linked normally here, as in the stand-in peer.
#ifndef TW_BENCH_TLS_RESPONDER_H
#define TW_BENCH_TLS_RESPONDER_H

#include "bench_responder.h"

bool BenchStartTlsResponder(BenchResponder *r);

#endif
