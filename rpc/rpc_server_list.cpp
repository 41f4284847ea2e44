// The launcher queries that applications call: find, list, clean and ping.
// The work is the launcher client's; these turn its entries into the
// callback's arguments and its failures into the answers and texts below.
#include "twk_server_list.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <new>

#include "err_msg.h"
#include "err_num.h"
#include "host_error.h"
#include "net_launcher.h"
#include "net_service.h"
#include "socket.h"
#include "utl_string.h"

namespace {

constexpr size_t kHostTextSize = 132;  // 131 characters
constexpr int64_t kLongestPingSeconds = 86400;
// A status that listings report although its running bit is clear.
constexpr int kStatusAlsoReported = 3;
// Bit 3 of the last character of a clean's answer says it was done.
constexpr int kCleanedBit = 0x08;

// An entry that frees its strings however the call ends.
struct OwnedEntry {
  NetServiceEntry entry{};
  OwnedEntry() { entry.reset(); }
  ~OwnedEntry() { entry.freeStrings(); }
  OwnedEntry(const OwnedEntry &) = delete;
  OwnedEntry &operator=(const OwnedEntry &) = delete;
};

const char *orEmpty(const char *text) {
  return text != nullptr ? text : "";
}

int report(TwkServerCallback callback, const char *name, int status, const NetServiceEntry &entry) {
  char hostText[kHostTextSize];
  NetServiceHostText(orEmpty(name), entry.kind, hostText, sizeof hostText);
  const int running = (status & NET_SERVICE_RUNNING) != 0 ? 1 : 0;
  return callback(hostText, entry.node, running, NetServiceKindName(entry.kind), entry.port(),
                  entry.processId, entry.text1, entry.text2, entry.text3, orEmpty(entry.strings[0]),
                  orEmpty(entry.strings[1]), orEmpty(entry.strings[2]), orEmpty(entry.strings[3]),
                  orEmpty(entry.strings[4]));
}

int reportListed(int /*index*/, const char *name, int status, NetServiceEntry *entry, void *arg) {
  return report(*static_cast<TwkServerCallback *>(arg), name, status, *entry);
}

void emptyText(char *text, int32_t size) {
  if (text != nullptr && size > 0) text[0] = '\0';
}

void copyText(char *out, int32_t size, HostError *err) {
  if (out != nullptr && size > 0) UtlStrlcpy(out, HostErrorText(err), static_cast<size_t>(size));
}

// Runs a query; memory that runs out in the launcher client answers the
// export's failure, with the memory error's text where the export has a
// text to fill.
template <class Query>
int32_t answerQuery(int32_t failure, char *errorText, int32_t size, Query &&query) {
  try {
    return query();
  } catch (const std::bad_alloc &) {
    if (errorText != nullptr && size > 0) {
      UtlStrlcpy(errorText, ErrMsgTextOf(TWK_ERR_NO_MEMORY), static_cast<size_t>(size));
    }
    return failure;
  }
}

}  // namespace

extern "C" {

int32_t TwkServerFind(const char *service, const char *host, TwkServerCallback callback,
                      char *errorText) {
  // errorText comes without a size: emptying it is all that is safe.
  if (errorText != nullptr) errorText[0] = '\0';
  return answerQuery(TWK_SERVER_FIND_FAILED, nullptr, 0, [&] {
    OwnedEntry owned;
    HostError err{};
    const int status = NetServerFind(service, host, &owned.entry, &err, nullptr);
    // The launcher client answers 0 when it could not ask; that must not
    // read as a service that exists and does not run.
    if (status == 0) return TWK_SERVER_FIND_FAILED;
    if (status == NET_SERVICE_NOT_FOUND) return TWK_SERVER_NOT_FOUND;
    const bool running = (status & NET_SERVICE_RUNNING) != 0;
    if ((running || status == kStatusAlsoReported) && callback != nullptr) {
      report(callback, owned.entry.name, status, owned.entry);
    }
    return running ? TWK_SERVER_RUNNING : TWK_SERVER_NOT_RUNNING;
  });
}

int32_t TwkServerForeach(const char *host, TwkServerCallback callback, char *errorText,
                         int32_t size) {
  emptyText(errorText, size);
  if (callback == nullptr) return 0;
  return answerQuery(-1, errorText, size, [&] {
    HostError err{};
    const int reported = NetServerForeach(host, reportListed, &callback, &err, nullptr);
    if (reported == -1) copyText(errorText, size, &err);
    return reported;
  });
}

BoolType TwkServerClean(const char *service, const char *host, char *errorText, int32_t size) {
  emptyText(errorText, size);
  return answerQuery(0, errorText, size, [&] {
    HostError err{};
    const int last = NetServerClean(service, host, &err, nullptr);
    if ((last & kCleanedBit) != 0) return 1;
    if (last != NET_SERVICE_NOT_FOUND) copyText(errorText, size, &err);
    return 0;
  });
}

int32_t TwkServerPing(int32_t port, const char *host, int32_t seconds) {
  char portText[16];
  std::snprintf(portText, sizeof portText, "%d", static_cast<int>(port));
  // In 64 bits: a large negative count times 1,000 would overflow.  0 or
  // less leaves the connect at its default wait.
  const int64_t waitSeconds = std::clamp<int64_t>(seconds, 0, kLongestPingSeconds);
  const int timeoutMs = static_cast<int>(waitSeconds * 1000);
  return answerQuery(TWK_PING_FAILED, nullptr, 0, [&] {
    SocketType sock = -1;
    int status = NET_STATUS_INVALID;
    int sslKind = NET_SSL_NONE;
    HostError err{};
    const int connected = NetSConnect(portText, host, NET_CK_TWLIST_PLAINTEXT, NET_SVC_UNKNOWN,
                                      timeoutMs, 0, &sock, &status, &err, &sslKind);
    if (connected) SocketClose(sock, nullptr);
    if (connected && status >= NET_STATUS_READY) return TWK_PING_READY;
    if (status == NET_STATUS_FULL) return TWK_PING_FULL;
    if (status == NET_STATUS_TIMEOUT) return TWK_PING_TIMED_OUT;
    return TWK_PING_FAILED;
  });
}

}  // extern "C"
