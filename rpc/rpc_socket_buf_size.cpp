// Reading and enlarging a socket buffer of the current session.  Sizes are
// those that were set: the socket layer answers half of what Linux reports,
// since Linux reports twice the size it was given.
#include <cstdio>

#include "plx_session.h"
#include "rpc_session_table.h"
#include "socket.h"
#include "utl_string.h"

namespace {

// The option's code, or 0 after the message.
int bufferOption(const char *optionName, char *msg, size_t msgSize) {
  const int code = optionName != nullptr ? SocketOptionFromName(optionName) : 0;
  if (code == SOCKOPT_RCVBUF || code == SOCKOPT_SNDBUF) return code;
  snprintf(msg, msgSize, "Invalid socket option: %s", optionName != nullptr ? optionName : "");
  return 0;
}

// The current session's socket, or -1 after the message.
int currentSocket(char *msg, size_t msgSize) {
  const PlxSession *t = TwkSupCurrentSlot()->transport;
  const int sock = t != nullptr ? t->netConnection.socket : -1;
  if (sock == -1) UtlStrlcpy(msg, "No socket exists because the session is linked.", msgSize);
  return sock;
}

// The current size, or -1 after "<what>: <error text>".
int readSize(int sock, int code, const char *what, char *msg, size_t msgSize) {
  HostError err;
  HostErrorClear(&err);
  int size = 0;
  if (!SocketGetOption(sock, code, &size, &err)) {
    snprintf(msg, msgSize, "%s: %s", what, HostErrorText(&err));
    return -1;
  }
  return size;
}

}  // namespace

int TwkSupGetSocketBufSize(const char *optionName, char *msg, size_t msgSize) {
  char scratch[1];
  if (msg == nullptr || msgSize == 0) {
    msg = scratch;
    msgSize = sizeof scratch;
  }
  const int code = bufferOption(optionName, msg, msgSize);
  if (code == 0) return -1;
  const int sock = currentSocket(msg, msgSize);
  if (sock == -1) return -1;
  return readSize(sock, code, "Error reading the buffer size", msg, msgSize);
}

int TwkSupSetSocketBufSize(const char *optionName, int newSize, char *msg, size_t msgSize) {
  char scratch[1];
  if (msg == nullptr || msgSize == 0) {
    msg = scratch;
    msgSize = sizeof scratch;
  }
  const int code = bufferOption(optionName, msg, msgSize);
  if (code == 0) return 0;
  const int sock = currentSocket(msg, msgSize);
  if (sock == -1) return 0;
  const int current = readSize(sock, code, "Error reading the buffer size", msg, msgSize);
  if (current < 0) return 0;
  if (newSize <= current) {
    snprintf(msg, msgSize, "The new size (%d) is not greater than the current size (%d)", newSize,
             current);
    return 0;
  }
  HostError err;
  HostErrorClear(&err);
  if (!SetSocketOption(sock, code, newSize, 1, &err)) {
    snprintf(msg, msgSize, "Error setting the buffer size: %s", HostErrorText(&err));
    return 0;
  }
  const int after = readSize(sock, code, "Error reading the new buffer size", msg, msgSize);
  if (after < 0) return 0;
  if (after != newSize) {
    snprintf(msg, msgSize, "New size after update (%d) does not match requested size (%d)", after,
             newSize);
    return 0;
  }
  return 1;
}
