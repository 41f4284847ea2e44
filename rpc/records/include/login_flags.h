// The checks of a login's flag word, shared by both client libraries.
#ifndef TW_LOGIN_FLAGS_H
#define TW_LOGIN_FLAGS_H

#include <cstddef>
#include <cstdint>

// The name a message prints for one flag bit ("unknown" for a bit without
// one).
const char *loginFlagName(uint32_t bit);
// Writes the conflict message of two bits into buf.
void loginFlagConflict(uint32_t first, uint32_t second, char *buf, size_t size);
// 1 when the flags may be used; else 0 with the reason in msg.  threadSafe
// selects the thread-safe library's rule.
int validateLoginFlags(uint32_t flags, char *msg, size_t size, int threadSafe);

#endif
