/*
 * Replaces the login's security-context operations with a script. The constructor installs a
 * static table of three static functions and points gActive at itself; the destructor uninstalls
 * the table. Each connect() call answers the next SsoRound, choosing the round by how many input
 * tokens it has recorded. Only one ScriptedSso can be active at a time.
 */
#include "support/sso_script.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "rpc_sso_login.h"
#include "sso_context.h"

namespace rpc_test {

namespace {
// The static callbacks reach their instance only through this pointer; a second constructor
// redirects them.
ScriptedSso *gActive = nullptr;
}  // namespace

ScriptedSso::ScriptedSso(std::vector<SsoRound> rounds) : rounds_(std::move(rounds)) {
  gActive = this;
  static const RpcSsoOps ops = {&ScriptedSso::servicePrincipal, &ScriptedSso::init,
                                &ScriptedSso::connect};
  rpcSsoSetOps(&ops);
}

ScriptedSso::~ScriptedSso() {
  rpcSsoSetOps(nullptr);
  gActive = nullptr;
}

// The host of this machine may have no fully qualified name; the script's
// principal shows which host the login chose instead.
char *ScriptedSso::servicePrincipal(const char *host, char *out, size_t size) {
  snprintf(out, size, "TARNWELL64/%s", host != nullptr ? host : "<local>");
  return out;
}

int ScriptedSso::init(SsoSupContext *ctx, const char *principal) {
  // Zeroing leaves outputToken null, so the first connect() may free it.
  memset(ctx, 0, sizeof *ctx);
  gActive->principal_ = principal;
  return 1;
}

int ScriptedSso::connect(SsoSupContext *ctx) {
  ScriptedSso *self = gActive;
  // The step is the number of inputs recorded so far; for example, the third call has step 2 and
  // answers rounds_[2].
  const size_t step = self->inputs_.size();
  self->inputs_.emplace_back(reinterpret_cast<const char *>(ctx->inputToken),
                             ctx->inputToken != nullptr ? ctx->inputSize : 0);
  // The input is recorded even on a failing or extra step.
  if (step >= self->rounds_.size() || self->rounds_[step].fails) return 0;
  const SsoRound &round = self->rounds_[step];
  // Frees the previous step's token before the new one replaces it.
  free(ctx->outputToken);
  ctx->outputToken = nullptr;
  ctx->outputLength = round.output.size();
  // An empty output leaves a null token with length 0.
  if (!round.output.empty()) {
    ctx->outputToken = static_cast<uint8_t *>(malloc(round.output.size()));
    memcpy(ctx->outputToken, round.output.data(), round.output.size());
  }
  ctx->established = round.established ? 1 : 0;
  ctx->continueNeeded = round.established ? 0 : 1;
  return 1;
}

}  // namespace rpc_test
