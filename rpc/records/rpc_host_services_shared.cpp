// The host services that both client libraries export: they need no
// session, so they live with the session-free part of the interface.
#include <cstdlib>

#include "host_fatal.h"
#include "host_time.h"
#include "twk_host_services.h"

extern "C" {

void *TwkMalloc(size_t size) {
  return std::malloc(size);
}

int TwkTimeStampMsStr(int64_t seconds, int milliseconds, char *buffer, size_t size) {
  return HostTimeStampMsStr(seconds, milliseconds, buffer, size);
}

void TwkHostCallDebuggerMsg(const char *text) {
  HostCallDebuggerMsg(text);
}

int64_t TwkHostFtime(int64_t *seconds, uint16_t *milliseconds) {
  const int64_t now = HostFtime(milliseconds);
  if (seconds != nullptr) *seconds = now;
  return now;
}

void TwkHostMilliSleep(int64_t milliseconds) {
  HostMilliSleep(milliseconds);
}

}  // extern "C"
