// The numbered trace entries of the TLS library's wrappers, written to the
// SSL debug trace.
#include <cctype>
#include <cinttypes>

#include "socket_trace.h"
#include "ssl_library.h"
#include "tw_debug.h"

namespace {

// Prints one traced argument after the call header. Null pointers and null texts print as
// "(NULL)". A text is quoted only when its first byte is printable, otherwise it prints
// "(unprintable)". A redacted argument never prints its value.
void printArg(const SslLibrary::TraceArg &a) {
  const int kind = TW_DEBUG_KIND_SSL;
  switch (a.kind) {
    case SslLibrary::TraceArg::kPtr:
      if (a.p == nullptr) {
        TwDebugPrint(kind, "(NULL) ");
      } else {
        TwDebugPrint(kind, "0x%s ", NetFormatPtr(a.p).text);
      }
      break;
    case SslLibrary::TraceArg::kInt:
      TwDebugPrint(kind, "%d", a.i);
      break;
    case SslLibrary::TraceArg::kU64:
      TwDebugPrint(kind, "%" PRIu64 " ", a.u);
      break;
    case SslLibrary::TraceArg::kI64:
      TwDebugPrint(kind, "%" PRId64 " ", a.l);
      break;
    case SslLibrary::TraceArg::kText:
      if (a.s == nullptr) {
        TwDebugPrint(kind, "(NULL) ");
      } else if (isprint(static_cast<unsigned char>(a.s[0]))) {
        TwDebugPrint(kind, "'%s' ", a.s);
      } else {
        TwDebugPrint(kind, "(unprintable)");
      }
      break;
    case SslLibrary::TraceArg::kRedacted:
      TwDebugPrint(kind, "<REDACTED>");
      break;
  }
}

}  // namespace

// Returns the call's number, which the caller passes to traceResult or traceNothing so the result
// line can be matched to this call line.
uint32_t SslLibrary::traceCall(uint32_t index, std::initializer_list<TraceArg> args) {
  // fetch_add returns the old count, so the first call is numbered 1. Because the increment is
  // atomic, concurrent calls get distinct numbers.
  const uint32_t n = callCounter_.fetch_add(1) + 1;
  TwDebugPrintNlTid(TW_DEBUG_KIND_SSL, "[%5u] SSL call: %s with args: ", n, SslFunctionName(index));
  if (args.size() == 0) TwDebugPrint(TW_DEBUG_KIND_SSL, "NONE ");
  for (const TraceArg &a : args) printArg(a);
  return n;
}

// Each result line starts on a new line and flushes the trace. It shows the number n that
// traceCall gave the call.
void SslLibrary::traceResult(uint32_t n, TraceArg r) {
  const int kind = TW_DEBUG_KIND_SSL;
  switch (r.kind) {
    case TraceArg::kPtr:
      TwDebugPrintNlFlush(kind, "  [%u] result=0x%s", n, NetFormatPtr(r.p).text);
      break;
    case TraceArg::kInt:
      TwDebugPrintNlFlush(kind, "  [%u] result=%d", n, r.i);
      break;
    case TraceArg::kU64:
      TwDebugPrintNlFlush(kind, "  [%u] result=%" PRIu64, n, r.u);
      break;
    case TraceArg::kI64:
      TwDebugPrintNlFlush(kind, "  [%u] result=%" PRId64, n, r.l);
      break;
    case TraceArg::kText:
    case TraceArg::kRedacted:
      if (r.s == nullptr) {
        TwDebugPrintNlFlush(kind, "  [%u] result=NULL", n);
      } else if (isprint(static_cast<unsigned char>(r.s[0]))) {
        TwDebugPrintNlFlush(kind, "  [%u] result='%s'", n, r.s);
      } else {
        TwDebugPrintNlFlush(kind, "  [%u] result=(unprintable)", n);
      }
      break;
  }
}

// Closes a traced call that returns no value, using the number traceCall returned.
void SslLibrary::traceNothing(uint32_t n) {
  TwDebugPrintNlFlush(TW_DEBUG_KIND_SSL, "  [%u] (nothing returned)", n);
}
