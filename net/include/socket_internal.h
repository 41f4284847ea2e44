// Helpers shared by the files of the socket layer.
#ifndef TW_NET_SOCKET_INTERNAL_H
#define TW_NET_SOCKET_INTERNAL_H

#include "host_error.h"

// Sets the record's code (the system's number) and replaces its message with
// the context text; the code's text is added when the record is formatted.
// A null record is skipped.
void SocketRecord(HostError *err, int code, const char *fmt, ...)
    __attribute__((format(printf, 3, 4)));

// The system's socket number for the errno of a failed call: the one place
// where a Linux errno value is converted.
int SocketLastError();

// The system's number for a getaddrinfo/getnameinfo result (11001 host not
// found, 11002 try again, 10109 service not found, ...).
int SocketEaiCode(int eai);

#endif
