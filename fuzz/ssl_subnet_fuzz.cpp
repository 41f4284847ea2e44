// The subnet restriction of a peer certificate (a text from the certificate
// of whoever answers): the parser must never read past the text, and what it
// accepts must be a network with its mask and upper bound consistent.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "ssl_certs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string input(reinterpret_cast<const char *>(data), size);
  const size_t cut = input.find('\n');
  const std::string restriction = input.substr(0, cut);
  const std::string peer = cut == std::string::npos ? "10.1.2.3" : input.substr(cut + 1);

  SslSubnet net;
  if (SslParseSubnet(restriction.c_str(), &net)) {
    if (net.prefix < 0 || net.prefix > 32) abort();
    if ((net.network & ~net.mask) != 0) abort();
    if (net.upper != (net.network | ~net.mask)) abort();
    if (net.anyAddress != (net.network == 0 && net.prefix == 0)) abort();
    // The network's own address and its upper bound always pass.
    char text[32];
    snprintf(text, sizeof text, "%u.%u.%u.%u", net.network >> 24, (net.network >> 16) & 255,
             (net.network >> 8) & 255, net.network & 255);
    if (!SslSubnetAllows(restriction.c_str(), text)) abort();
    snprintf(text, sizeof text, "%u.%u.%u.%u", net.upper >> 24, (net.upper >> 16) & 255,
             (net.upper >> 8) & 255, net.upper & 255);
    if (!SslSubnetAllows(restriction.c_str(), text)) abort();
  } else if (net.prefix != -1) {
    abort();
  }
  SslSubnetAllows(restriction.c_str(), peer.c_str());
  return 0;
}
