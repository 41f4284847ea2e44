// What the tests of a launcher that falls silent share: the short time-out
// of the step that meets the silence, the launcher's own silence limit, and
// the error texts that tell where the call gave up.
#ifndef TW_TESTS_SILENT_LAUNCHER_H
#define TW_TESTS_SILENT_LAUNCHER_H

#include "launcher_peer.h"
#include "net_launcher_internal.h"
#include "peer_wait.h"

namespace silent_launcher {

// Only the steps that meet the silence run under it: the launcher stays
// silent there until the client has closed the connection, so no answer
// races it, and every step the launcher does answer keeps the whole default
// time-out, however slow the machine or its emulation.
constexpr int kShortReadMs = 200;
// Far beyond the time-out of a silent step (a silent handshake gives up
// after 100 waits of 20 ms) and below the default time-out of the others:
// a call that never gives up, or that waits out a silent step at its
// default time-out, meets it, and the record tells.
constexpr int kSilenceLimitMs = 25000;
static_assert(kSilenceLimitMs < NET_LAUNCHER_READ_MS);

inline const char *const kHandshake = " sslConnect failed, ";
inline const char *const kTlsRead = "timeout in doSslSocketRead - nexil didn't respond";
inline const char *const kPlainRead = "timeout in doSocketRead - nexil didn't respond";

// For its life, the short time-out for the steps of a launcher call that
// meet silence, and for those alone: after the answer byte, the
// close-notify exchange goes unanswered and so does the reply that follows
// (in the clear, or inside TLS where TLS is kept).  Every step's default
// comes back at the end.
class SilentStepTimeOut {
 public:
  explicit SilentStepTimeOut(peer::LauncherSilence silence) {
    using peer::LauncherSilence;
    switch (silence) {
      case LauncherSilence::kBeforeHandshake:
      case LauncherSilence::kInsideHandshake:
        shorten(NetLauncherStep::kHandshake);
        break;
      case LauncherSilence::kAfterRequest:
        shorten(NetLauncherStep::kAnswer);
        break;
      case LauncherSilence::kAfterAnswer:
        shorten(NetLauncherStep::kCloseNotify);
        shorten(NetLauncherStep::kReply);
        break;
      case LauncherSilence::kInsideReply:
        shorten(NetLauncherStep::kReply);
        break;
      case LauncherSilence::kNone:
        break;
    }
  }
  ~SilentStepTimeOut() { NetSetLauncherReadTimeoutMs(NET_LAUNCHER_READ_MS); }
  SilentStepTimeOut(const SilentStepTimeOut &) = delete;
  SilentStepTimeOut &operator=(const SilentStepTimeOut &) = delete;

 private:
  static void shorten(NetLauncherStep step) { NetSetLauncherStepTimeoutMs(step, kShortReadMs); }
};

}  // namespace silent_launcher

#endif  // TW_TESTS_SILENT_LAUNCHER_H
