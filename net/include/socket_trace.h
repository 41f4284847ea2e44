// Trace output of the socket layer and the small formatting helpers that its
// texts share.  Trace lines go to standard output.
#ifndef TW_NET_SOCKET_TRACE_H
#define TW_NET_SOCKET_TRACE_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

// A pointer as the system prints "%p": its hex digits in upper case,
// zero-padded to the pointer width, with no "0x".
struct NetPtrText {
  char text[2 * sizeof(void *) + 1];
};
NetPtrText NetFormatPtr(const void *p);

// Id of the calling thread as the trace lines print it ("[tid 0x%I64x]").
uint64_t NetThreadId();

// The ISO-like stamp of the socket traces ("2026-03-01 14:05:09.042 UTC").
void NetIsoTimeStamp(char *buf, size_t size);

// Log-line printers to standard output: "--- <stamp> <text>" and its kin.
void NetLogPrefix(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void NetLogPrefixFlush(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void NetLogPrefixNl(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void NetLogPrefixTid(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void NetLogTimeLine();
// Plain text to standard output, optionally flushed.
void NetTracePrintf(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void NetTraceFlush();

#endif
