// A scripted security context behind the Kerberos handshake of the login:
// each step answers the next round of the script (its output token, whether
// it established the context, or a failure) and records the input token the
// session process sent before it.  Installed for the object's lifetime.
#ifndef TW_TESTS_RPC_SSO_SCRIPT_H
#define TW_TESTS_RPC_SSO_SCRIPT_H

#include <cstddef>
#include <string>
#include <vector>

struct SsoSupContext;

namespace rpc_test {

struct SsoRound {
  std::string output;  // "" : no token
  bool established = false;
  bool fails = false;
};

class ScriptedSso {
 public:
  explicit ScriptedSso(std::vector<SsoRound> rounds);
  ~ScriptedSso();
  ScriptedSso(const ScriptedSso &) = delete;
  ScriptedSso &operator=(const ScriptedSso &) = delete;

  // The principal the context was made for; its host is what the login
  // chose, "<local>" for none (the local host's name).
  const std::string &principal() const { return principal_; }
  // The input token each step saw (the first step sees none: "").
  const std::vector<std::string> &inputs() const { return inputs_; }

 private:
  static char *servicePrincipal(const char *host, char *out, size_t size);
  static int init(SsoSupContext *ctx, const char *principal);
  static int connect(SsoSupContext *ctx);

  std::vector<SsoRound> rounds_;
  std::string principal_;
  std::vector<std::string> inputs_;
};

}  // namespace rpc_test

#endif
