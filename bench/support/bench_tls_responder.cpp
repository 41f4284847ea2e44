/*
 * Serves the benchmark responder over TLS: serveTls, given to BenchStartResponderWith, accepts an
 * anonymous TLS 1.2 handshake on the connection's socket, then BenchServe reads requests and
 * writes replies through TlsIo, whose calls map onto SSL_read and SSL_write; any setup failure
 * ends the process with status 1.
 */
#include "bench_tls_responder.h"

#include <openssl/ssl.h>
#include <unistd.h>

namespace {

struct TlsIo final : BenchIo {
  SSL *ssl;
  explicit TlsIo(SSL *s) : ssl(s) {}
  long readSome(void *buf, size_t n) override {
    // The length is capped at 2^30 so that it fits SSL_read's int; a short read is returned as it
    // is, and 0 or a negative value passes to BenchServe unchanged.
    return SSL_read(ssl, buf, static_cast<int>(n > 1 << 30 ? 1 << 30 : n));
  }
  bool writeAll(const void *buf, size_t n) override {
    const auto *p = static_cast<const uint8_t *>(buf);
    while (n > 0) {
      const int w = SSL_write(ssl, p, static_cast<int>(n > 1 << 30 ? 1 << 30 : n));
      if (w <= 0) return false;
      p += w;
      n -= static_cast<size_t>(w);
    }
    return true;
  }
};

[[noreturn]] void serveTls(int fd) {
  BenchNoDelay(fd);
  SSL_CTX *ctx = SSL_CTX_new(TLS_server_method());
  if (ctx == nullptr) _exit(1);
  SSL_CTX_set_max_proto_version(ctx, TLS1_2_VERSION);
  SSL_CTX_set_mode(ctx, SSL_MODE_AUTO_RETRY);
  // Anonymous ECDH suites without null encryption at security level 0 let the handshake succeed
  // without a certificate.
  if (SSL_CTX_set_cipher_list(ctx, "AECDH:!eNULL:@SECLEVEL=0") != 1) _exit(1);
  SSL *ssl = SSL_new(ctx);
  if (ssl == nullptr || SSL_set_fd(ssl, fd) != 1 || SSL_accept(ssl) != 1) _exit(1);
  TlsIo io(ssl);
  BenchServe(io);
}

}  // namespace

bool BenchStartTlsResponder(BenchResponder *r) {
  return BenchStartResponderWith(r, serveTls);
}
