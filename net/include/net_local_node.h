// Whether a host name names the machine the client runs on.  Answers are
// cached per address for the life of the process, under one lock.
#ifndef TW_NET_LOCAL_NODE_H
#define TW_NET_LOCAL_NODE_H

#include "host_mutex.h"

// 1 or 0.  "::1", "127.0.0.1" and "localhost" are local without a lookup;
// everything else runs TnetIsLocalNode under the cache lock.
int NetIsLocalNode(const char *host);
// The same without the loopback shortcut.  REQUIRES: NetLocalNodeLock() held.
int TnetIsLocalNode(const char *host);
// The lock of the cache (and of the port lookups that consult it).
HostMutex *NetLocalNodeLock();

#endif
