// Byte-range locks on an open stream.
//
// The locks belong to the stream's open file description, not to the
// process: two streams that opened the same file separately conflict with
// each other even inside one process, as two handles do on the platform the
// system was designed on.  They are advisory: they stop other lockers, not
// readers and writers.  A shared lock needs a stream open for reading, an
// exclusive one a stream open for writing.
#ifndef TW_HOST_FILE_LOCK_H
#define TW_HOST_FILE_LOCK_H

#include <cstdint>
#include <cstdio>

#include "host_error.h"

// Locks length bytes from offset (length 0: from offset to the largest
// possible offset).  timeoutMs 0: one attempt that does not wait; -1: wait
// until the lock is granted; otherwise attempts 20 ms apart until timeoutMs
// have passed.  Answers 1 locked, 0 not locked (held by another), -1 on a
// failure described in *err.
int HostLockFile(FILE *stream, int exclusive, int64_t offset, int64_t length, int timeoutMs,
                 HostError *err);

// Releases the range (length 0 as above).  Answers 1, or -1 on a failure
// described in *err.
int HostUnlockFile(FILE *stream, int64_t offset, int64_t length, HostError *err);

#endif
