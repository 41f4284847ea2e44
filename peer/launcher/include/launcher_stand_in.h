// What the stand-in programs (demos, benchmarks, the allocation-failure
// peer) do alike around their launcher: answer every task with the session
// process's port, and tell the process that started them where the launcher
// listens.
#ifndef PEER_LAUNCHER_STAND_IN_H
#define PEER_LAUNCHER_STAND_IN_H

#include <cstdint>
#include <string>

#include "launcher_peer.h"

namespace peer {

// A launcher that answers "SUCCESS  <vellPort>" to every request.
LauncherConfig LauncherToPort(uint16_t vellPort);

// Writes "<port>\n" to path by way of path + ".tmp", so that a reader that
// polls for path never sees it half-written.  False when either step fails,
// after the reason on standard error.
bool LauncherWritePortFile(const std::string &path, uint16_t port);

}  // namespace peer

#endif
