// What a launcher sends: the connect reply line, the final reply and a
// listing, read by the client's own readers.  The bytes travel through a
// socket pair so that the reading loop (pieces, NUL, SIZE bounds, the cut of
// an oversized reply) runs as it does against a launcher.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "net_launcher.h"
#include "net_launcher_internal.h"
#include "tw_dstring.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0 || size > 60000) return 0;
  const uint8_t mode = data[0];
  const char *bytes = reinterpret_cast<const char *>(data + 1);
  const size_t length = size - 1;

  int sslKind = -1, status = -1;
  char msg[256];
  if (NetParseConnectReply(bytes, length, &sslKind, &status, msg, sizeof msg) &&
      (status < 0 || status > 12 || (sslKind != 0 && sslKind != 1 && sslKind != 2))) {
    abort();
  }
  int64_t announced = 0;
  NetListingAnnouncedSize(bytes, length, &announced);

  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return 0;
  int sndbuf = 1 << 20;
  setsockopt(fds[1], SOL_SOCKET, SO_SNDBUF, &sndbuf, sizeof sndbuf);
  if (write(fds[1], bytes, length) != static_cast<ssize_t>(length)) {
    close(fds[0]);
    close(fds[1]);
    return 0;
  }
  close(fds[1]);

  static NetNexilCall call;
  char errText[HOST_ERRTEXT_SIZE] = "";
  char port[NET_PORT_TEXT_SIZE];
  NetNexilCallInit(&call, errText, port);
  TwDString collector;
  TwDStringInit(&collector);
  call.collector = &collector;
  call.socket = fds[0];
  call.listingExpected = mode & 1;
  call.resourceType = (mode >> 1) % 9;
  if (NetReadNexilReply(&call, nullptr)) {
    if (call.listingExpected && call.listingSize > 0 &&
        (call.bytesRead < call.listingSize || call.listingSize > NET_LISTING_MAX)) {
      abort();
    }
    if (NetNexilParseReply(&call) && strnlen(port, sizeof port) >= sizeof port) abort();
  }
  if (collector.length > static_cast<int64_t>(length)) abort();
  TwDStringFree(&collector);
  close(fds[0]);
  return 0;
}
