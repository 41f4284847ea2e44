// The launcher protocol's vocabulary: connect kinds, service types, reply
// statuses and TLS kinds, sent and read as written here.
#include "net_launcher.h"

namespace {

// Pairs a connect kind's text with the TLS kind that the kind uses.
struct ConnectKind {
  const char *name;
  int sslKind;
};

// The index is the connect kind's number, so entries keep their place; kind 0 is "Invalid", and 14
// kinds are known.
constexpr ConnectKind kConnectKinds[] = {
    {"Invalid", NET_SSL_ANON},
    {"Timeout", NET_SSL_ANON},
    {"StartTls-MutualAuth", NET_SSL_CERTS},
    {"StartTls-Anon", NET_SSL_ANON},
    {"StartTls-ReverseAuth", NET_SSL_CERTS},
    {"SRP", NET_SSL_SRP},
    {"PlainText", NET_SSL_NONE},
    {"TwListPlainText", NET_SSL_NONE},
    {"StopDrumwickPlainText", NET_SSL_NONE},
    {"Drumwick2connPlainText", NET_SSL_NONE},
    {"DrumwickStartPusherThread", NET_SSL_NONE},
    {"StartTlsOob-MutualAuth", NET_SSL_CERTS},
    {"StartTlsOob-Anon", NET_SSL_ANON},
    {"PlainTextOob", NET_SSL_NONE},
};
constexpr uint32_t kConnectKindCount = sizeof kConnectKinds / sizeof kConnectKinds[0];

// Indexed by service type number, 0 to 10; anything higher gets the lowercase "invalid" below.
constexpr const char *kServiceTypes[] = {"unknown",  "nexil",     "holt",     "vexmarl",
                                         "vell",     "x509vell",  "drumwick", "ferrandel",
                                         "oskatine", "velldebug", "brevallo"};

// Indexed by status number, the value NetStatusFromText answers; for example, "Ready" is 4.
constexpr const char *kStatuses[] = {
    "Invalid",       "NotFound",    "Timeout",           "Full",    "Ready",
    "RestoreBackup", "RestoreLogs", "ContinuousRestore", "Warming", "Startup",
    "Shutdown",      "Recovery",    "Pageaudit"};

}  // namespace

const char *NetConnectKindName(uint32_t kind) {
  // Kinds past the table get "Invalid", the same text as kind 0.
  return kind < kConnectKindCount ? kConnectKinds[kind].name : "Invalid";
}

int NetSslKindForConnectKind(uint32_t kind) {
  // Unknown kinds fall back to anonymous TLS.
  return kind < kConnectKindCount ? kConnectKinds[kind].sslKind : NET_SSL_ANON;
}

const char *NetServiceTypeName(uint32_t type) {
  return type < sizeof kServiceTypes / sizeof kServiceTypes[0] ? kServiceTypes[type] : "invalid";
}

// Negative statuses and statuses past the 13 names both give "invalid".
const char *NetStatusName(int status) {
  return status >= 0 && status < static_cast<int>(sizeof kStatuses / sizeof kStatuses[0])
             ? kStatuses[status]
             : "invalid";
}

const char *NetSslKindName(int kind) {
  switch (kind) {
    case NET_SSL_NONE:
      return "SslNone";
    case NET_SSL_CERTS:
      return "SslCerts";
    case NET_SSL_ANON:
      return "SslAnon";
    case NET_SSL_SRP:
      return "SslSRP";
    default:
      return "unknown";
  }
}

// The status table in its order, for the reply parser: the first name that
// the text begins with wins.
int NetStatusFromText(const char *text) {
  // This is a prefix match, so the text may go on after the name: "Warming up" gives 8.
  for (int i = 0; i < static_cast<int>(sizeof kStatuses / sizeof kStatuses[0]); ++i) {
    const char *name = kStatuses[i];
    const char *p = text;
    while (*name != '\0' && *p == *name) {
      ++p;
      ++name;
    }
    // The whole name matched, whatever follows it in the text.
    if (*name == '\0') return i;
  }
  // Empty text, or text that begins with no status name, gives -1.
  return -1;
}
