/*
 * Environment set-up for the TLS tests: a library path that an existing TARNWELL_LIB overrides,
 * and an SSL debug trace opened once per process.
 */
#include "support/ssl_env.h"

#include <unistd.h>

#include <cstdlib>

#include "tw_debug.h"

void UseInstalledSsl() {
  setenv("TARNWELL_LIB", TW_TEST_LIB_DIR, 0);
}

std::string OpenSslTraceFile() {
  static std::string file;
  if (!file.empty()) return file;
  char dir[] = "/tmp/tw_ssl_traceXXXXXX";
  if (mkdtemp(dir) == nullptr) return "";
  setenv("TW_DEBUG_SSL_LOG_DIR", dir, 1);
  if (!TwDebugInit(TW_DEBUG_KIND_SSL)) return "";
  file = std::string(dir) + "/TwSSLDebug_" + std::to_string(getpid()) + ".log";
  return file;
}
