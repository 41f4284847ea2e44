// Switching the transport trace on and off, and its file.
#include <cinttypes>
#include <cstdio>

#include "host_error.h"
#include "host_file.h"
#include "host_process.h"
#include "host_version.h"
#include "plx_session.h"
#include "plx_trace.h"

void PlxOpenTraceFile(PlxSession *s) {
  int pid = 0;
  HostGetPid(&pid);
  char name[64];
  snprintf(name, sizeof name, "twk%dtrace.log", pid);
  char errText[HOST_ERRTEXT_SIZE];
  errText[0] = '\0';
  // Appending: the sessions of one process share the file, each through its
  // own handle.  Every line group is flushed by its writer.  The name lies
  // in the current directory, where anyone who can write may have planted
  // a link: it is opened without following one.
  int code = 0;
  FILE *f = HostOpenTraceFile(name, 0, &code);
  if (f == nullptr) HostErrCodeText(&code, errText, sizeof errText);
  if (f == nullptr) {
    printf("[Warning]: TWK tracing cancelled, open of %s failed %s\n", name, errText);
    fflush(stdout);
    s->netConnection.traceLevel = 0;
    s->netConnection.traceOn = 0;
    return;
  }
  printf("[Info]: opened TWK trace file %s\n", name);
  fflush(stdout);
  fprintf(f, "   VERSION: %s\n", VerVersionString());
  fflush(f);
  s->netConnection.traceFile = f;
}

void PlxCloseTrace(PlxSession *s) {
  if (s->netConnection.traceFile != nullptr) {
    HostFclose(s->netConnection.traceFile);
    s->netConnection.traceFile = nullptr;
  }
  s->netConnection.traceLevel = 0;
  s->netConnection.traceOn = 0;
}

void PlxSetTrace(PlxSession *s, int level) {
  if (level == s->netConnection.traceLevel) return;
  if (level <= 0) {
    PlxCloseTrace(s);
    return;
  }
  s->netConnection.traceLevel = level;
  s->netConnection.traceOn = 1;
  if (s->netConnection.traceFile == nullptr) PlxOpenTraceFile(s);
  FILE *f = s->netConnection.traceFile;
  if (f == nullptr) return;  // the open failed and switched tracing off
  fprintf(f,
          "PlxSetTrace: session fullCompressionEnabled %d sendThreshold %" PRIu64
          " vellProcessId %d\n",
          s->fullCompressionEnabled, s->sendThreshold, s->vellProcessId);
  fflush(f);
}

void PlxSetTraceLevel(PlxSession *s, int level) {
  const bool wasOn = s->netConnection.traceLevel > 0;
  PlxSetTrace(s, level);
  if (!wasOn && s->netConnection.traceLevel > 0) dumpTrace(s, -1);
}
