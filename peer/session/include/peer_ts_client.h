// The login the thread-safe library sends, for stand-ins that serve it
// rather than the classic library.
#ifndef TW_PEER_TS_CLIENT_H
#define TW_PEER_TS_CLIENT_H

#include "peer_login.h"

namespace peer {

// What the thread-safe library sends for a quiet login (0x10): its cache
// name, flag 0x40 in place of 0x200, password kinds one above the classic
// ones.
inline void PeerExpectThreadSafeClient(PeerLoginConfig *config) {
  config->cacheName = "TwkTs";
  config->flags = 0x50;
  config->passwordKind = 1;
}

}  // namespace peer

#endif
