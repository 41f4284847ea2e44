// The network resource strings of the thread-safe login.  The classic
// library composes the same strings from its settings record; here the
// texts are the login's arguments.
#include <cstring>
#include <strings.h>

#include "nrs.h"
#include "ts_login.h"

namespace {

void applyArgs(NrsRecord *rec, const char *hostUser, const char *nexil) {
  if (rec->hostUserDefaulted && hostUser != nullptr) NrsSetHostUser(rec, hostUser);
  if (nexil != nullptr) NrsSetNexilName(rec, nexil);
}

}  // namespace

int tsIsLinkableService(const char *service) {
  static constexpr char kLinkable[] = "twklnkobj";
  const size_t n = strlen(service);
  const size_t k = sizeof kLinkable - 1;
  return n >= k && strcasecmp(service + n - k, kLinkable) == 0;
}

int tsHoltNrs(const char *holtName, const char *hostUser, const char *nexil, char *out,
              size_t size, char *errText) {
  NrsRecord rec;
  if (NrsParseWithDefaults(holtName, NRS_RES_SERVER, &rec, errText, 1)) {
    applyArgs(&rec, hostUser, nexil);
    return NrsToText(&rec, out, size, errText);
  }
  // A text whose body was read is still usable as a name.
  if (rec.body[0] == '\0') return 0;
  if (hostUser != nullptr) NrsSetHostUser(&rec, hostUser);
  return NrsToText(&rec, out, size, errText);
}

int tsServiceNrs(const char *service, const char *hostUser, const char *nexil,
                 uint32_t *resourceType, char *out, size_t size, char *errText) {
  NrsRecord rec;
  if (!NrsParseWithDefaults(service, NRS_RES_TASK, &rec, errText, 1)) {
    *resourceType = NRS_RES_TASK;
    if (size > 0) out[0] = '\0';
    return 0;
  }
  *resourceType = rec.resourceType;
  applyArgs(&rec, hostUser, nexil);
  return NrsToText(&rec, out, size, errText);
}
