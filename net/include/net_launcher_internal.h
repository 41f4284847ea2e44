// Pieces of the launcher client shared by its files (not for other layers).
#ifndef TW_NET_LAUNCHER_INTERNAL_H
#define TW_NET_LAUNCHER_INTERNAL_H

#include <cstdint>

#include "net_launcher.h"

// The largest listing a launcher may announce; a larger SIZE fails the call
// before anything is read for it.
constexpr int64_t NET_LISTING_MAX = 16 * 1024 * 1024;

// Index of the first status name that text begins with, -1 when none.
int NetStatusFromText(const char *text);

// The call's failure: sets failed, replaces call->message with text.
void NetNexilFail(NetNexilCall *call, const char *fmt, ...) __attribute__((format(printf, 2, 3)));

// Reads the launcher's reply into the call (listing or ordinary), inside
// TLS when ssl is given.  1 when a reply was read.
int NetReadNexilReply(NetNexilCall *call, PlxSslState *ssl);

// The Kerberos exchange that a launcher's answer byte asks for, over ssl.
int NetNexilKerberosHandshake(NetNexilCall *call, PlxSslState *ssl);

// The read time-out, 30,000 ms: of every read of a launcher call after its
// connect exchange (the answer byte, the Kerberos frames, the reply), of the
// close-notify exchange of a launcher call and of a session
// (PlxSslGracefulShutdown), and the least a TLS handshake keeps retrying.
// Tests shorten it (0 or less puts the default back) so that a silent peer
// is given up quickly; it is not part of either library's interface.
constexpr int NET_LAUNCHER_READ_MS = 30000;
// The steps that the time-out bounds, each on its own, so that a test can
// shorten only the step whose peer stays silent: a step that is answered
// keeps the whole time-out, however slow the machine.
enum class NetLauncherStep {
  kHandshake,    // the TLS handshake (also that of a session's connection)
  kAnswer,       // the answer byte and the Kerberos frames
  kCloseNotify,  // the close-notify exchange before a reply in the clear
  kReply,        // each read of the reply
  // The close-notify exchange that ends TLS on a session's connection
  // (PlxSslGracefulShutdown), as a login whose final reply leaves TLS off.
  kSessionCloseNotify,
};
constexpr int NET_LAUNCHER_STEP_COUNT = 5;
// Sets every step's time-out (ms <= 0: the default).
void NetSetLauncherReadTimeoutMs(int ms);
// Sets one step's time-out (ms <= 0: the default).
void NetSetLauncherStepTimeoutMs(NetLauncherStep step, int ms);
int NetLauncherStepTimeoutMs(NetLauncherStep step);

// Whether keep-alive is off for launcher connections (TW_DISABLE_KEEPALIVE at load).
bool NetKeepAliveDisabled();

#endif
