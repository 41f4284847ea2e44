// Pure readers of what a launcher sends: the connect reply line, the final
// reply of a call, a listing's announced size and a Kerberos frame's length.
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "net_launcher.h"
#include "net_launcher_internal.h"
#include "nrs.h"
#include "utl_string.h"

namespace {

// Only the prefix's length is compared, and text shorter than the prefix does not match.
bool startsWith(const std::string &text, const char *prefix) {
  return text.compare(0, std::strlen(prefix), prefix) == 0;
}

}  // namespace

// On success this sets sslKind and status and returns 1; on failure it writes a message to msg and
// returns 0.
int NetParseConnectReply(const char *line, size_t length, int *sslKind, int *status, char *msg,
                         size_t msgSize) {
  // Up to the first NUL, as a C reader of the line would see it.
  std::string text(line, strnlen(line, length));
  // This is the length of the matched "Kind=" prefix, where the status name starts: 5, or 11 for
  // "MutualAuth=".
  size_t afterEquals = 0;
  if (startsWith(text, "Text=")) {
    *sslKind = NET_SSL_NONE;
    afterEquals = 5;
  } else if (startsWith(text, "Anon=")) {
    *sslKind = NET_SSL_ANON;
    afterEquals = 5;
  } else if (startsWith(text, "MutualAuth=")) {
    *sslKind = NET_SSL_CERTS;
    afterEquals = 11;
  } else {
    *sslKind = NET_SSL_CERTS;
    snprintf(msg, msgSize, "readServerReply: tls kind not found");
    return 0;
  }
  // For example, "Anon=Ready" gives sslKind NET_SSL_ANON and status 4.
  int found = NetStatusFromText(text.c_str() + afterEquals);
  if (found < 0) {
    snprintf(msg, msgSize, " invalid connectKind, %s", text.c_str());
    return 0;
  }
  *status = found;
  return 1;
}

// The message is cut to the call's buffer, and the failed flag is set whatever the text.
void NetNexilFail(NetNexilCall *call, const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(call->message, sizeof call->message, fmt, ap);
  va_end(ap);
  call->failed = 1;
}

int NetNexilParseReply(NetNexilCall *call) {
  const char *reply = call->reply;
  // The prefix is "SUCCESS" with two blanks, nine characters in all.
  if (std::strncmp(reply, "SUCCESS  ", 9) == 0) {
    const char *text = reply + 9;
    // The whole rest is copied, including any process id after the port, cut to
    // NET_PORT_TEXT_SIZE.
    if (call->portText != nullptr) UtlStrlcpy(call->portText, text, NET_PORT_TEXT_SIZE);
    if (call->resourceType == NRS_RES_MONITOR || call->resourceType == NRS_RES_SPAWN) {
      // "<port> <process id>": the process that the launcher started.
      const char *blank = std::strchr(text, ' ');
      // strtol skips the blank, so "5123 4711" gives processId 4711; without a blank, processId is
      // left as it was.
      if (blank != nullptr) call->processId = static_cast<int32_t>(std::strtol(blank, nullptr, 10));
    }
    call->succeeded = 1;
    return 1;
  }
  if (std::strncmp(reply, "ERROR  ", 7) == 0) {
    NetNexilFail(call, "ssl call to nexil failed, %s", reply + 7);
    return 0;
  }
  NetNexilFail(call, "invalid response from nexil: '%.200s'", reply);
  return 0;
}

int NetListingAnnouncedSize(const char *chunk, size_t length, int64_t *size) {
  // The chunk must begin with "SIZE" and two blanks; otherwise this returns 0 and size is left
  // untouched.
  if (length < 6 || std::strncmp(chunk, "SIZE  ", 6) != 0) return 0;
  char head[64];
  // At most 63 bytes are copied and terminated, so sscanf reads a terminated string even when the
  // chunk is not.
  size_t n = length < sizeof head - 1 ? length : sizeof head - 1;
  std::memcpy(head, chunk, n);
  head[n] = '\0';
  long long value = 0;
  // With no number after the prefix, this still returns 1, with size 0.
  if (std::sscanf(head, "SIZE %lld", &value) != 1) value = 0;
  *size = value;
  return 1;
}

int NetKerberosFrameLength(const uint8_t word[4], uint32_t *length) {
  // word[3] is widened first, so shifting it by 24 stays unsigned; the lower bytes fit in int.
  uint32_t value = word[0] | word[1] << 8 | word[2] << 16 | static_cast<uint32_t>(word[3]) << 24;
  *length = 0;
  // A zero length or one with the top bit set returns 0 with length 0, which means there is no
  // token to read; 0x80000000 is one such value.
  if (value == 0 || (value & 0x80000000u) != 0) return 0;
  // A length over the token maximum is refused before its size is ever used.
  if (value > NET_KERBEROS_MAX_TOKEN) return -1;
  *length = value;
  return 1;
}
