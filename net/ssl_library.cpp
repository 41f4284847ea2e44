// Binding of the TLS library: load it, look up every name of the table,
// start OpenSSL, seed its random generator when it asks for it, and register
// the system's certificate-attribute identifiers.
#include "ssl_library.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "dynlib.h"
#include "host_env.h"
#include "host_error.h"
#include "host_mutex.h"
#include "tw_debug.h"
#include "utl_string.h"

const SslCustomOid SslCustomOids[SSL_CUSTOM_OID_COUNT] = {
    {"1.3.6.1.4.1.32473.1.1", "twCertType", "tarnwell_CertificateType"},
    {"1.3.6.1.4.1.32473.1.2", "twSubnet", "tarnwell_SubnetRestriction"},
    {"1.3.6.1.4.1.32473.1.3", "twHoltName", "tarnwell_HoltName"},
    {"1.3.6.1.4.1.32473.1.4", "twUserName", "tarnwell_UserName"},
};

const char *SslFunctionName(uint32_t index) {
  return index < SSL_FUNCTION_COUNT ? SslFunctionTable[index].name : "unknown";
}

namespace {

constexpr uint64_t kInitLoadSslStrings = 0x200000;  // OPENSSL_INIT_LOAD_SSL_STRINGS
// OPENSSL_INIT_LOAD_CRYPTO_STRINGS | OPENSSL_INIT_ADD_ALL_CIPHERS |
// OPENSSL_INIT_ADD_ALL_DIGESTS | OPENSSL_INIT_LOAD_CONFIG: the crypto part of
// what OPENSSL_init_ssl starts, so that its own answer is seen.
constexpr uint64_t kInitCrypto = 0x2 | 0x4 | 0x8 | 0x40;
constexpr size_t kSeedBytes = 1024;

SslLibrary gLibrary;
std::atomic<SslLibrary *> gPublished{nullptr};
// Set by every TLS state's initialisation, on any thread.
std::atomic<int> gQuiet{0};

// The load-time notice of the system, kept for TW_DEBUG_SHARED_LIBS users.
struct LoadNotice {
  LoadNotice() {
    if (HostEnvIsSet("TW_DEBUG_SHARED_LIBS"))
      fputs("[Debug]: SslStateMain was not found\n", stderr);
  }
} gLoadNotice;

int loadWithHost(void **handle, char *errText, size_t errSize, int quiet) {
  return DynLibUtlLoadSSL(handle, errText, errSize, quiet);
}

// What a failed step of the start-up says when memory ran out.
constexpr const char *kMemoryExhausted = "memory exhausted in the TLS library's start-up";

// Whether OpenSSL's queued error code says that an allocation failed.
bool isMemoryFailure(unsigned long code) {
  if (code == 0) return false;
  if (ERR_SYSTEM_ERROR(code)) return ERR_GET_REASON(code) == ENOMEM;
  return ERR_GET_REASON(code) == ERR_GET_REASON(ERR_R_MALLOC_FAILURE);
}

bool isForkName(const char *name) {
  return strncmp(name, "OPENSSL_fork_", 13) == 0;
}

// Serialises the binding: the first sessions of several threads may bind at
// once.
HostMutex *bindLock() {
  static HostMutex *lock = [] {
    static HostMutex m;
    HostMutexInit(&m);
    return &m;
  }();
  return lock;
}

}  // namespace

void SslLibrary::reset() {
  handle_ = nullptr;
  table_ = nullptr;
  memset(slots_, 0, sizeof slots_);
  namesBound_ = 0;
  bound_ = 0;
  callTracing_ = 0;
  callbackTracing_ = 0;
  shutdownTracing_ = 0;
  callCounter_.store(0);
  memset(customNids_, 0, sizeof customNids_);
  quiet_ = 0;
}

int SslLibrary::bind(int quiet) {
  return bindUsing(quiet, loadWithHost);
}

int SslLibrary::bindUsing(int quiet, Loader loader) {
  if (bound_) return 1;
  reset();
  quiet_ = quiet;
  table_ = SslFunctionTable;

  callTracing_ = TwDebugInit(TW_DEBUG_KIND_SSL);
  shutdownTracing_ = TwDebugInit(TW_DEBUG_KIND_SSL_SHUTDOWN);
  if (callTracing_ && HostEnvIsSet("TW_DEBUG_SSL_CALLBACKS")) {
    callbackTracing_ = 1;
    TwDebugPrint(TW_DEBUG_KIND_SSL, "[Info]: Callback function tracing enabled%s", "");
  }

  char msg[HOST_ERRTEXT_SIZE] = "";
  void *handle = nullptr;
  if (!loader(&handle, msg, sizeof msg, quiet_) || handle == nullptr) {
    reportFailure("DynLibUtlLoadSSL", msg);
    return 0;
  }
  handle_ = handle;

  int missing = 0;
  for (uint32_t i = 0; table_[i].name != nullptr; i++) {
    if (isForkName(table_[i].name)) continue;
    char err[HOST_ERRTEXT_SIZE] = "";
    slots_[i] = DynLibGetSymbol(handle_, table_[i].name, err, sizeof err);
    if (slots_[i] == nullptr) {
      fprintf(stderr, "Error locating function named %s\n%s\n", table_[i].name, err);
      missing++;
    }
  }
  if (missing > 0) {
    fprintf(stderr, "[Error]: %d functions are missing from the SSL shared library\n", missing);
    return 0;
  }
  namesBound_ = 1;

  // OpenSSL's start-up is once-only: a step of it that failed (an
  // allocation, say) stays failed for the life of the process, and some of
  // its steps answer success all the same, leaving a half-made state (a
  // lock never made) that the next call reads and faults on.  So every
  // answer that can show such a state is checked, in the order the state is
  // built, before anything uses it: the crypto library's start-up, its
  // default library context, the TLS library's start-up, the primary random
  // generator; only then is the generator asked whether it is seeded.
  // errno is cleared first: a failed allocation inside leaves ENOMEM in it,
  // often with nothing in OpenSSL's queue of errors.
  errno = 0;
  if (OPENSSL_init_crypto(kInitCrypto, nullptr) == 0) return startUpFailed("OPENSSL_init_crypto");
  if (OSSL_LIB_CTX_get0_global_default() == nullptr) {
    return startUpFailed("OSSL_LIB_CTX_get0_global_default");
  }
  if (OPENSSL_init_ssl(kInitLoadSslStrings, nullptr) == 0) return startUpFailed("OPENSSL_init_ssl");
  if (RAND_get0_primary(nullptr) == nullptr) return startUpFailed("RAND_get0_primary");
  seedRandom();
  if (!registerCustomOids()) return startUpFailed("OBJ_create");
  // Set only now: a binding that failed after its names were found must be
  // tried again, not taken as done.
  bound_ = 1;
  return 1;
}

int SslLibrary::startUpFailed(const char *step) {
  const int linuxErrno = errno;
  char cause[HOST_ERRTEXT_SIZE];
  const unsigned long code = ERR_peek_error();
  if (linuxErrno == ENOMEM || isMemoryFailure(code)) {
    UtlStrlcpy(cause, kMemoryExhausted, sizeof cause);
    // OpenSSL keeps a failed once-only start-up for the life of the
    // process, and the later attempts fail with no cause of their own.
    UtlStrlcpy(keptStartUpFailure_, cause, sizeof keptStartUpFailure_);
  } else if (keptStartUpFailure_[0] != '\0') {
    // What OpenSSL queues now follows from the state it kept half made.
    char now[256] = "";
    if (code != 0) ERR_error_string_n(code, now, sizeof now);
    snprintf(cause, sizeof cause, "%s (at an earlier attempt)%s%s", keptStartUpFailure_,
             now[0] != '\0' ? "; " : "", now);
  } else if (code != 0) {
    ERR_error_string_n(code, cause, sizeof cause);
  } else {
    UtlStrlcpy(cause, "no error information available.", sizeof cause);
  }
  reportFailure(step, cause);
  return 0;
}

void SslLibrary::reportFailure(const char *what, const char *cause) const {
  if (callTracing_) {
    TwDebugPrint(TW_DEBUG_KIND_SSL, "[%s]: %s failed. msg=%s", "Error", what, cause);
  } else {
    fprintf(stderr, "ERROR: %s failed, %s\n", what, cause);
  }
}

void SslLibrary::seedRandom() {
  if (RAND_status() != 0) return;
  unsigned char seed[kSeedBytes];
  size_t got = 0;
  while (got < sizeof seed) {
    ssize_t n = getrandom(seed + got, sizeof seed - got, 0);
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  RAND_seed(seed, static_cast<int>(got));
  memset(seed, 0, sizeof seed);
}

int SslLibrary::registerCustomOids() {
  for (int i = 0; i < SSL_CUSTOM_OID_COUNT; i++) {
    const SslCustomOid &o = SslCustomOids[i];
    int nid = OBJ_ln2nid(o.longName);
    if (nid == 0) nid = OBJ_create(o.oid, o.shortName, o.longName);
    if (nid == 0) return 0;
    customNids_[i] = nid;
  }
  return 1;
}

// Always quiet: the libraries bind at start-up, and the loader's notice
// would land on the application's standard output among its own lines.
int SslStateInit() {
  HostMutexGuard hold(bindLock());
  int rc = 0;
  // The callers are C exports without a frame that catches: the trace
  // files' set-up may fail for memory like any step after it.
  try {
    rc = gLibrary.bind(1);
  } catch (const std::bad_alloc &) {
    fprintf(stderr, "ERROR: SslStateInit failed, %s\n", kMemoryExhausted);
  }
  gPublished.store(&gLibrary);
  return rc;
}

SslLibrary *SslLibraryGet() {
  return gPublished.load();
}

void SslLibrarySetQuiet(int flag) {
  gQuiet.store(flag);
}
