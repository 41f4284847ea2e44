// The names that the TLS binding looks up: every export of the installed
// OpenSSL's libssl and libcrypto, sorted without regard to case (ties in byte
// order), generated at build time.  A name's position is its slot number.
#ifndef TW_NET_SSL_FUNCTION_TABLE_H
#define TW_NET_SSL_FUNCTION_TABLE_H

#include <cstdint>

#include "ssl_function_index.h"

struct SslFunctionEntry {
  const char *name;  // null in the closing entry
  uint16_t index;    // position; 0xffff in the closing entry
};

extern const SslFunctionEntry SslFunctionTable[SSL_FUNCTION_COUNT + 1];

// The name of a slot, or "unknown" for an index past the table.
const char *SslFunctionName(uint32_t index);

#endif
