// Debug switches of the host and socket layers that are read from the
// environment once, when the library is loaded.
#ifndef TW_HOST_DEBUG_ENV_H
#define TW_HOST_DEBUG_ENV_H

// The socket trace level from TW_DEBUG_SOCKETS, as it was at load: unset or
// empty gives 0; any other value gives its decimal value when that is 2 or
// more, else 1 (so "0", "1" and "yes" all give 1).
int HostDebugSocketsLevel();

// The rule above applied to a value (null for an unset variable).
int HostParseDebugLevel(const char *value);

#endif
