// The certificate login's argument copies and service text.
#include "login_x509_args.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "host_file_info.h"
#include "login_secrets.h"
#include "nrs.h"
#include "utl_string.h"

namespace {

constexpr uint32_t kResourceFork = 8;
constexpr size_t kNrsBodySize = 5119;
constexpr size_t kExpandedSize = 2049;

// Returns null for a null or empty text, so optional arguments that are left out stay null; a
// failed strdup throws std::bad_alloc instead of returning null.
char *dupOrNull(const char *text) {
  if (text == nullptr || text[0] == '\0') return nullptr;
  char *copy = strdup(text);
  if (copy == nullptr) throw std::bad_alloc();
  return copy;
}

struct ArgMessage {
  const char *exportName;
  char *msg;
  size_t size;

  // Always returns false, so callers can return it directly. For example, missing(true,
  // "certificate") with exportName "X" writes "The required file argument certificate to X is
  // missing or invalid."
  bool missing(bool fileName, const char *field) const {
    snprintf(msg, size, "The required%sargument %s to %s is missing or invalid.",
             fileName ? " file " : " ", field, exportName);
    return false;
  }
};

// One certificate argument into *dest: a PEM text as given, a file name
// expanded and existing.
bool copyCertArg(const char *text, const char *field, char **dest, const ArgMessage &m,
                 bool fileNames) {
  if (text == nullptr || text[0] == '\0') return m.missing(fileNames, field);
  if (!fileNames) {
    *dest = strdup(text);
  } else {
    char expanded[kExpandedSize];
    int err = 0;
    // A file name must exist. The expanded name is the one stored, not the caller's text.
    if (!HostFileExists(text, &err, expanded, sizeof expanded)) return m.missing(true, field);
    *dest = strdup(expanded);
  }
  if (*dest == nullptr) throw std::bad_alloc();
  return true;
}

}  // namespace

LoginX509Args::LoginX509Args() {
  certs.ownsStrings = 1;
}

// free ignores the null optional texts. The private key is wiped over its length before
// certs.clear() releases it.
LoginX509Args::~LoginX509Args() {
  for (char *p : {nexilHostOrIp, nexilNameOrPort, extraVellArgs, dirArg, logArg}) free(p);
  if (certs.privateKey != nullptr) LoginWipe(certs.privateKey, strlen(certs.privateKey));
  certs.clear();
}

bool LoginX509ExpandArgs(LoginX509Args *args, const TwkX509LoginArg *arg, const char *exportName,
                         char *msg, size_t msgSize) {
  const ArgMessage m{exportName, msg, msgSize};
  const bool files = arg->argsArePemText == 0;
  // The order is key, certificate, then CA, and the first failure stops. Copies already made stay
  // in *args and are released by the destructor.
  if (!copyCertArg(arg->privateKey, "privateKey", &args->certs.privateKey, m, files) ||
      !copyCertArg(arg->certificate, "certificate", &args->certs.certificate, m, files) ||
      !copyCertArg(arg->caCertificate, "caCertificate", &args->certs.caCert, m, files)) {
    return false;
  }
  // The launcher name and host are required here, even though dupOrNull would accept them as
  // absent. They are checked only after the three certificate arguments.
  if (arg->nexilNameOrPort == nullptr || arg->nexilNameOrPort[0] == '\0') {
    return m.missing(false, "nexilNameOrPort");
  }
  if (arg->nexilHostOrIp == nullptr || arg->nexilHostOrIp[0] == '\0') {
    return m.missing(false, "nexilHostOrIp");
  }
  args->nexilNameOrPort = dupOrNull(arg->nexilNameOrPort);
  args->nexilHostOrIp = dupOrNull(arg->nexilHostOrIp);
  args->extraVellArgs = dupOrNull(arg->extraVellArgs);
  args->dirArg = dupOrNull(arg->dirArg);
  args->logArg = dupOrNull(arg->logArg);
  // isPem is set only when every argument was accepted.
  args->certs.isPem = files ? 0 : 1;
  return true;
}

bool LoginX509VellNrs(const LoginX509Args *args, char *out, size_t size, char *msg,
                      uint32_t *resourceType) {
  NrsRecord rec;
  const int parsed = NrsParseWithDefaults("vell", kResourceFork, &rec, msg, 1);
  // When the parse fails, the caller is told kResourceFork.
  if (resourceType != nullptr) *resourceType = parsed ? rec.resourceType : kResourceFork;
  // A failed parse still goes on when it left a body. Only an empty body ends with false, with msg
  // as the parse left it.
  if (!parsed && rec.body[0] == '\0') return false;
  if (args->nexilHostOrIp != nullptr) NrsSetNode(&rec, args->nexilHostOrIp);
  if (args->nexilNameOrPort != nullptr) NrsSetNexilName(&rec, args->nexilNameOrPort);
  if (args->logArg != nullptr) NrsSetLogFile(&rec, args->logArg);
  if (args->dirArg != nullptr) NrsSetDirectory(&rec, args->dirArg);
  if (args->extraVellArgs != nullptr) {
    // The limit is the smaller of 5,120 bytes and the body's size, and UtlStrlcat truncates the
    // appended space and arguments to it.
    const size_t limit = kNrsBodySize + 1 < sizeof rec.body ? kNrsBodySize + 1 : sizeof rec.body;
    UtlStrlcat(rec.body, " ", limit);
    UtlStrlcat(rec.body, args->extraVellArgs, limit);
  }
  return NrsToText(&rec, out, size, msg) != 0;
}
