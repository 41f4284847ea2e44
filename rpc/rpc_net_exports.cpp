// The network-setting exports: the repository and service NRS that later
// logins use, set and read back, and the launcher named by TARNWELL_NRS_ALL.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "err_msg.h"
#include "err_num.h"
#include "host_env.h"
#include "host_error.h"
#include "nrs.h"
#include "rpc_call_frame.h"
#include "rpc_login_nrs.h"
#include "rpc_net_settings.h"
#include "rpc_text_copy.h"
#include "twk_login.h"
#include "utl_string.h"

namespace {

// One stored text and what the call gives for it: null leaves it alone, an
// empty text clears it, any other replaces it with a copy.
struct Replacement {
  char **stored;
  const char *given;
  char *copy = nullptr;
};

// Makes every replacement's copy first, so that a copy that memory refuses
// leaves the whole record as it was.  A text stored as null, under an
// answer of success, would send every later login to the defaults (the
// default launcher and service on the local host).
bool copyAll(Replacement *r, size_t count) {
  for (size_t i = 0; i < count; i++) {
    if (r[i].given == nullptr || r[i].given[0] == '\0') continue;
    r[i].copy = TwkSupCopyText(r[i].given);
    if (r[i].copy != nullptr) continue;
    for (size_t j = 0; j < i; j++) free(r[j].copy);
    return false;
  }
  return true;
}

// Copies text into out (size bytes), always terminated.
void copyOut(char *out, int64_t size, const char *text) {
  if (out == nullptr || size <= 0) return;
  UtlStrlcpy(out, text, static_cast<size_t>(size));
}

}  // namespace

extern "C" {

TWK_EXPORT int TwkGetNet(char *repositoryOut, int64_t repositorySize, char *serviceOut,
                         int64_t serviceSize) {
  int ok = 1;
  char nrs[RPC_NRS_SIZE];
  char compact[RPC_NRS_SIZE];
  char err[HOST_ERRTEXT_SIZE];
  if (serviceOut != nullptr && serviceSize > 0) {
    serviceOut[0] = '\0';
    err[0] = '\0';
    if (PlxVellServiceNrs(TwkSupNetSettings(), nullptr, nrs, sizeof nrs, err) &&
        NrsExpandToText(nrs, compact, sizeof compact, err)) {
      copyOut(serviceOut, serviceSize, compact);
    } else {
      copyOut(serviceOut, serviceSize, err);
      ok = 0;
    }
  }
  if (repositoryOut != nullptr && repositorySize > 0) {
    repositoryOut[0] = '\0';
    err[0] = '\0';
    if (composeHoltNrs(nrs, sizeof nrs, err) &&
        NrsExpandToText(nrs, compact, sizeof compact, err)) {
      copyOut(repositoryOut, repositorySize, compact);
    } else {
      copyOut(repositoryOut, repositorySize, err);
      return 0;
    }
  }
  return ok;
}

TWK_EXPORT int TwkSetNetEx__(const char *repositoryNrs, const char *hostUser, const char *,
                             const char *serviceNrs, int, char *errorText, size_t size,
                             const char *nexilName) {
  if (errorText == nullptr || size == 0) {
    fprintf(stderr, "TwkSetNetEx_ requires an error string argument\n");
    return 0;
  }
  errorText[0] = '\0';
  if (TwkSupCallTraceSet()) dbgTraceToFile("TwkSetNet");
  TwkNetSettings *s = TwkSupNetSettings();
  Replacement texts[] = {{&s->nexilName, nexilName},
                         {&s->holtName, repositoryNrs},
                         {&s->hostUser, hostUser},
                         {&s->vellService, serviceNrs}};
  if (!copyAll(texts, sizeof texts / sizeof texts[0])) {
    // Ended by a line break as the texts below are: the interpreter writes
    // its own line after it.
    snprintf(errorText, size, "%s\n", ErrMsgTextOf(TWK_ERR_NO_MEMORY));
    return 0;
  }
  for (Replacement &r : texts) {
    if (r.given == nullptr) continue;
    free(*r.stored);
    *r.stored = r.copy;
  }
  // A host user given clears the password with the user; the password
  // argument is never stored: no login sends it.
  if (hostUser != nullptr) {
    free(s->hostPassword);
    s->hostPassword = nullptr;
  }
  char out[RPC_NRS_SIZE];
  if (!TwkGetNet(out, sizeof out, nullptr, 0)) {
    snprintf(errorText, size, "invalid Holt name  %s\n  %s\n",
             s->holtName != nullptr ? s->holtName : "", out);
    return 0;
  }
  if (!TwkGetNet(nullptr, 0, out, sizeof out)) {
    snprintf(errorText, size, "invalid vell service %s\n  %s\n",
             s->vellService != nullptr ? s->vellService : "", out);
    return 0;
  }
  return 1;
}

TWK_EXPORT int TwkSetNetEx_(const char *repositoryNrs, const char *hostUser,
                            const char *hostPassword, const char *serviceNrs, int unused,
                            char *errorText, size_t size) {
  return TwkSetNetEx__(repositoryNrs, hostUser, hostPassword, serviceNrs, unused, errorText, size,
                       nullptr);
}

TWK_EXPORT int TwkSetNetEx(const char *repositoryNrs, const char *hostUser,
                           const char *hostPassword, const char *serviceNrs) {
  char errorText[1024];
  return TwkSetNetEx__(repositoryNrs, hostUser, hostPassword, serviceNrs, 0, errorText,
                       sizeof errorText, nullptr);
}

TWK_EXPORT int TwkSetNet(const char *repositoryNrs, const char *hostUser, const char *hostPassword,
                         const char *serviceNrs) {
  return TwkSetNetEx(repositoryNrs, hostUser, hostPassword, serviceNrs);
}

TWK_EXPORT int TwkCheckNexilName(const char *nexilName) {
  char value[RPC_NRS_SIZE];
  if (!HostGetEnv("TARNWELL_NRS_ALL", value, sizeof value)) return 1;
  NrsEnsureBang(value, sizeof value);
  NrsRecord rec;
  char err[HOST_ERRTEXT_SIZE] = "";
  if (!NrsParseWithDefaults(value, NRS_RES_TASK, &rec, err, 0)) return 1;
  return nexilName != nullptr && strcmp(rec.nexilName, nexilName) == 0;
}

TWK_EXPORT int TwkGetNexilFromNrsAll(char *out, size_t size) {
  if (out == nullptr) return 0;
  return NrsDefaultNexilName(out, size);
}

}  // extern "C"
