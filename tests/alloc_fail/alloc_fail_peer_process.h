// The allocation-failure tests' stand-in (alloc_fail_peer) started in a
// process of its own, for the tests that fork their calls into children:
// the allocation-failure runs and the NULL sweep.
#ifndef TW_TESTS_ALLOC_FAIL_PEER_PROCESS_H
#define TW_TESTS_ALLOC_FAIL_PEER_PROCESS_H

#include <sys/types.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <string>

#include "common/peer_wait.h"

struct AllocFailPeerProcess {
  pid_t pid = -1;
  uint16_t port = 0;  // 0: it did not say its port within the guard time
};

// Starts program for the client library named ("classic" or "ts") and waits
// for the port it writes to portFile.  The guard only stops a stand-in that
// never starts from holding the test.
inline AllocFailPeerProcess StartAllocFailPeer(const char *program, const char *client,
                                               const std::string &portFile) {
  AllocFailPeerProcess p;
  p.pid = fork();
  if (p.pid == 0) {
    execl(program, program, "--port-file", portFile.c_str(), "--client", client,
          static_cast<char *>(nullptr));
    _exit(127);
  }
  if (p.pid <= 0) return p;
  peer_wait::Until(
      [&] {
        std::ifstream in(portFile);
        unsigned port = 0;
        if (!(in >> port)) return false;
        p.port = static_cast<uint16_t>(port);
        return true;
      },
      peer_wait::kMs, 10);
  return p;
}

#endif
