// Composing a login's network resource strings over the defaults of
// TARNWELL_NRS_ALL.
#include "rpc_login_nrs.h"

#include "host_error.h"
#include "nrs.h"

namespace {

constexpr const char *kDefaultHoltName = "tw64holt";

// The host user when it was left to its default, and the launcher name when
// one is set.
void applySettings(const TwkNetSettings *settings, NrsRecord *rec, bool withNexil) {
  if (rec->hostUserDefaulted && settings->hostUser != nullptr) {
    NrsSetHostUser(rec, settings->hostUser);
  }
  if (withNexil && settings->nexilName != nullptr) NrsSetNexilName(rec, settings->nexilName);
}

}  // namespace

int PlxHoltNrs(const TwkNetSettings *settings, char *out, size_t size, char *errText) {
  NrsRecord rec;
  const char *name = settings->holtName != nullptr ? settings->holtName : kDefaultHoltName;
  if (NrsParseWithDefaults(name, NRS_RES_SERVER, &rec, errText, 1)) {
    applySettings(settings, &rec, true);
    return NrsToText(&rec, out, size, errText);
  }
  // A text whose body was read is still usable as a name.
  if (rec.body[0] == '\0') return 0;
  if (settings->hostUser != nullptr) NrsSetHostUser(&rec, settings->hostUser);
  return NrsToText(&rec, out, size, errText);
}

int PlxVellServiceNrs(const TwkNetSettings *settings, uint32_t *resourceType, char *out,
                      size_t size, char *errText) {
  NrsRecord rec;
  const char *name =
      settings->vellService != nullptr ? settings->vellService : settings->defaultVellService;
  if (name == nullptr || !NrsParseWithDefaults(name, NRS_RES_TASK, &rec, errText, 1)) {
    if (resourceType != nullptr) *resourceType = NRS_RES_TASK;
    if (size > 0) out[0] = '\0';
    return 0;
  }
  if (resourceType != nullptr) *resourceType = rec.resourceType;
  applySettings(settings, &rec, true);
  return NrsToText(&rec, out, size, errText);
}

int composeHoltNrs(char *out, size_t size, char *errText) {
  return PlxHoltNrs(TwkSupNetSettings(), out, size, errText);
}
