// The two process-wide network-settings records that the TwkSetNet family
// fills and the logins read: the first serves the application, the second
// calls made inside a user action.
#ifndef TW_RPC_NET_SETTINGS_H
#define TW_RPC_NET_SETTINGS_H

#include <cstddef>

struct TwkNetSettings {
  char *holtName;                  // repository server name or NRS (owned)
  char *vellService;               // session-process service name or NRS (owned)
  const char *defaultVellService;  // "vellnetobject" (not owned)
  char *hostUser;                  // user name on the server host (owned)
  char *hostPassword;              // never kept: always null
  char *nexilName;                 // launcher to ask (owned)
};

constexpr const char *kDefaultVellService = "vellnetobject";

// Frees both records' texts and sets their default service.
void TwkSupResetNetSettings();
// The record in force: the second while a user action runs.
TwkNetSettings *TwkSupNetSettings();

#endif
