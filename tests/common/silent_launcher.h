// What the tests of a launcher that falls silent share: the short read
// time-out the calls run under, how long a test waits for the launcher's
// record, the launcher's own silence limit, and the error texts that tell
// where the call gave up.
#ifndef TW_TESTS_SILENT_LAUNCHER_H
#define TW_TESTS_SILENT_LAUNCHER_H

namespace silent_launcher {

// Every step the launcher does take must be answered well within it, even
// under emulation on a loaded machine (a certificate handshake and its
// answer then take several hundred milliseconds): only the silent step may
// meet it.
constexpr int kShortReadMs = 3000;
constexpr int kWaitMs = 30000;
// Far beyond any time-out of the calls: only a call that never gives up
// meets it.
constexpr int kSilenceLimitMs = 25000;

inline const char *const kHandshake = " sslConnect failed, ";
inline const char *const kTlsRead = "timeout in doSslSocketRead - nexil didn't respond";
inline const char *const kPlainRead = "timeout in doSocketRead - nexil didn't respond";

}  // namespace silent_launcher

#endif  // TW_TESTS_SILENT_LAUNCHER_H
