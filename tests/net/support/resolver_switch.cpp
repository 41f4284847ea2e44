/*
 * Defines getnameinfo in the program itself, so calls reach it ahead of the C library's. While
 * gFailing is set, each call is counted in gRefused and fails with EAI_AGAIN; otherwise it
 * forwards to the next definition that dlsym with RTLD_NEXT finds.
 */
#include "support/resolver_switch.h"

#include <dlfcn.h>
#include <netdb.h>

#include <atomic>

namespace {

std::atomic<bool> gFailing{false};
std::atomic<int> gRefused{0};

using GetNameInfoFn = int (*)(const struct sockaddr *, socklen_t, char *, socklen_t, char *,
                              socklen_t, int);

}  // namespace

int ResolverSetFailing(bool failing) {
  const int refused = gRefused.exchange(0);
  gFailing = failing;
  return refused;
}

int FailingResolver::refused() const {
  return gRefused.load();
}

extern "C" int getnameinfo(const struct sockaddr *addr, socklen_t addrLen, char *host,
                           socklen_t hostLen, char *serv, socklen_t servLen, int flags) {
  if (gFailing.load()) {
    gRefused.fetch_add(1);
    return EAI_AGAIN;
  }
  // Looked up once, on the first call that is passed on.
  static const auto next = reinterpret_cast<GetNameInfoFn>(dlsym(RTLD_NEXT, "getnameinfo"));
  if (next == nullptr) return EAI_FAIL;
  return next(addr, addrLen, host, hostLen, serv, servLen, flags);
}
