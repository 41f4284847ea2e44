// Storage of the two network-settings records.
#include <cstdlib>

#include "rpc_net_settings.h"
#include "rpc_session_table.h"

namespace {

// Two records, each starting with no texts but the default vell service; TwkSupNetSettings chooses
// which one a caller sees.
TwkNetSettings gSettings[2] = {{nullptr, nullptr, kDefaultVellService, nullptr, nullptr, nullptr},
                               {nullptr, nullptr, kDefaultVellService, nullptr, nullptr, nullptr}};

// Frees the five stored texts, then puts the record back in its starting state.
void clearRecord(TwkNetSettings *r) {
  free(r->holtName);
  free(r->vellService);
  free(r->hostUser);
  free(r->hostPassword);
  free(r->nexilName);
  *r = {nullptr, nullptr, kDefaultVellService, nullptr, nullptr, nullptr};
}

}  // namespace

void TwkSupResetNetSettings() {
  clearRecord(&gSettings[0]);
  clearRecord(&gSettings[1]);
}

TwkNetSettings *TwkSupNetSettings() {
  // Record 1 serves a context whose actionOop is not OOP_NIL and record 0 every other, so settings
  // made in one never reach the other.
  return TwkSupContext()->actionOop != OOP_NIL ? &gSettings[1] : &gSettings[0];
}
