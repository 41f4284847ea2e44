// Gathered writes and scattered reads on one socket: one system call moves a
// list of pieces, as SocketWrite and SocketRead move one.
#ifndef TW_NET_SOCKET_VECTOR_IO_H
#define TW_NET_SOCKET_VECTOR_IO_H

#include <sys/uio.h>

#include <cstddef>
#include <cstdint>

#include "host_error.h"
#include "socket.h"

// The most pieces one call takes (the system's IOV_MAX).
size_t SocketMaxPieces();

// Writes the pieces in order with one sendmsg (MSG_NOSIGNAL: a closed peer
// is a 10054, never SIGPIPE): the bytes written, which may be fewer than all,
// or -1 with the failure recorded as SocketWrite records it.
int64_t SocketWriteV(SocketType sock, const struct iovec *pieces, size_t count, HostError *err);
// Reads into the pieces in order with one readv: the bytes read, 0 at the end
// of the stream, or -1 with the failure recorded as SocketRead records it.
int64_t SocketReadV(SocketType sock, const struct iovec *pieces, size_t count, HostError *err);

#endif
