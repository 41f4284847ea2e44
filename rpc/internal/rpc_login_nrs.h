// The network resource strings that a login composes from the settings in
// force: the repository server's and the session-process service's.
#ifndef TW_RPC_LOGIN_NRS_H
#define TW_RPC_LOGIN_NRS_H

#include <cstddef>
#include <cstdint>

#include "rpc_net_settings.h"

// Size of a composed NRS.
constexpr size_t RPC_NRS_SIZE = 6144;

// Each answers 1 with the NRS text in out, or 0 with the reason appended to
// errText (a HOST_ERRTEXT_SIZE buffer).
int PlxHoltNrs(const TwkNetSettings *settings, char *out, size_t size, char *errText);
// *resourceType receives the service's parsed type (4 when it cannot be
// parsed).
int PlxVellServiceNrs(const TwkNetSettings *settings, uint32_t *resourceType, char *out,
                      size_t size, char *errText);
int composeHoltNrs(char *out, size_t size, char *errText);

#endif
