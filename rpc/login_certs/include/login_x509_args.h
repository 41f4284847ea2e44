// The certificate login's arguments and service text, shared by the classic
// and the thread-safe certificate logins.  Nothing here knows a session.
#ifndef TW_LOGIN_X509_ARGS_H
#define TW_LOGIN_X509_ARGS_H

#include <cstddef>
#include <cstdint>

#include "ssl_certs.h"
#include "twk_records.h"

// The login's own copies of its arguments: the launcher's optional texts
// (null when not given) and the certificate arguments.  The key text is
// wiped before it is freed (it may be the key itself).
struct LoginX509Args {
  char *nexilHostOrIp = nullptr;
  char *nexilNameOrPort = nullptr;
  char *extraVellArgs = nullptr;
  char *dirArg = nullptr;
  char *logArg = nullptr;
  PlxSslCertArgs certs{};

  LoginX509Args();
  ~LoginX509Args();
  LoginX509Args(const LoginX509Args &) = delete;
  LoginX509Args &operator=(const LoginX509Args &) = delete;
};

// Copies arg into *args: PEM texts as given, or file names expanded and
// existing.  False with msg (msgSize bytes) saying which argument of the
// export exportName is missing or invalid.  Throws std::bad_alloc.
bool LoginX509ExpandArgs(LoginX509Args *args, const TwkX509LoginArg *arg, const char *exportName,
                         char *msg, size_t msgSize);

// The service text: "vell" as a fork over the defaults of TARNWELL_NRS_ALL,
// with the launcher, directory, log file and further arguments given.
// *resourceType (when not null) gets the parsed resource type, the fork's
// when the defaults did not parse.  False with msg set.
bool LoginX509VellNrs(const LoginX509Args *args, char *out, size_t size, char *msg,
                      uint32_t *resourceType);

#endif
