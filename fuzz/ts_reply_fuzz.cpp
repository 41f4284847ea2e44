// The thread-safe library's reply readers, from any bytes on a real
// connection: one call of a table of calls (picked by the first byte) on a
// logged-in session whose session process answers with the input, or the
// login's first and final replies and the passwordless login's Kerberos
// exchange over such a session.  Every
// call ends with its answer or with an error in the caller's record; what it
// writes stays inside the caller's buffers, each allocated at its exact size
// so that one byte past the end is caught; the session is never left held.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz_loopback.h"
#include "fuzz_sso_context.h"
#include "plx_exception.h"
#include "ts_login.h"
#include "ts_session.h"
#include "twk_trav_buf.h"
#include "twk_ts.h"

extern "C" const char *__ubsan_default_options() {
  return "halt_on_error=1:print_stacktrace=1";
}

namespace {

constexpr OopType kObj = 0x1000001;
constexpr OopType kNil = 0x14;

// Heap buffers of the exact sizes the calls are told.
struct Buffers {
  std::vector<uint8_t> bytes = std::vector<uint8_t>(37);
  std::vector<char> chars = std::vector<char>(29);
  std::vector<uint16_t> units = std::vector<uint16_t>(23);
  std::vector<OopType> oops = std::vector<OopType>(11);
  std::vector<uint8_t> info = std::vector<uint8_t>(41);
};

void check(bool ok) {
  if (!ok) std::abort();
}

void call(TwkSession *s, uint8_t which, Buffers &b, TwkErrorSType *err) {
  const OopType args[2] = {kObj, kNil};
  int64_t required = 0;
  switch (which % 26) {
    case 0:
      TwkTsExecute(s, "3 + 4", kNil, kNil, kNil, 0, 0, err);
      break;
    case 1:
      TwkTsPerform(s, kObj, kNil, "at:put:", args, 2, 0, 0, err);
      break;
    case 2:
      check(TwkTsExecuteFetchBytes(s, "'abc'", 5, kNil, kNil, kNil, b.bytes.data(),
                                   int64_t(b.bytes.size()), err) <= int64_t(b.bytes.size()));
      break;
    case 3:
      check(TwkTsPerformFetchBytes(s, kObj, "asString", nullptr, 0, b.bytes.data(),
                                   int64_t(b.bytes.size()), err) <= int64_t(b.bytes.size()));
      break;
    case 4:
      check(TwkTsPerformFetchOops(s, kObj, "yourself", nullptr, 0, b.oops.data(),
                                  int32_t(b.oops.size()), err) <= int32_t(b.oops.size()));
      break;
    case 5:
      check(TwkTsFetchBytes(s, kObj, 1, b.bytes.data(), int64_t(b.bytes.size()), err) <=
            int64_t(b.bytes.size()));
      break;
    case 6:
      check(TwkTsFetchChars(s, kObj, 1, b.chars.data(), int64_t(b.chars.size()), err) <
            int64_t(b.chars.size()));
      break;
    case 7:
      check(TwkTsFetchOops(s, kObj, 1, b.oops.data(), int32_t(b.oops.size()), err) <=
            int32_t(b.oops.size()));
      break;
    case 8:
      check(TwkTsFetchNamedOops(s, kObj, 1, b.oops.data(), int32_t(b.oops.size()), err) <=
            int32_t(b.oops.size()));
      break;
    case 9:
      check(TwkTsFetchVaryingOops(s, kObj, 1, b.oops.data(), int32_t(b.oops.size()), err) <=
            int32_t(b.oops.size()));
      break;
    case 10: {
      TwkObjInfoSType info;
      memset(&info, 0, sizeof info);
      TwkTsFetchObjInfo(s, kObj, 1, &info, b.info.data(), int64_t(b.info.size()), err);
      break;
    }
    case 11: {
      TwkVylInfoSType info;
      memset(&info, 0, sizeof info);
      TwkTsFetchVylInfo(s, kObj, 0, &info, b.info.data(), int64_t(b.info.size()), err);
      break;
    }
    case 12:
      TwkTsFetchClass(s, kObj, err);
      TwkTsFetchSize(s, kObj, err);
      TwkTsFetchVaryingSize(s, kObj, err);
      break;
    case 13:
      TwkTsFetchUnicode(s, kObj, b.units.data(), int64_t(b.units.size()), &required, err);
      break;
    case 14:
      TwkTsFetchUtf8(s, kObj, b.bytes.data(), int64_t(b.bytes.size()), &required, err);
      break;
    case 15: {
      OopType utf8 = kNil;
      check(TwkTsFetchUtf8Bytes(s, kObj, 1, b.bytes.data(), int64_t(b.bytes.size()), &utf8, err,
                                0) <= int64_t(b.bytes.size()));
      break;
    }
    case 16:
      TwkTsIsKindOf(s, kObj, kObj, err);
      TwkTsResolveSymbol(s, "Object", kNil, err);
      break;
    case 17:
      check(TwkTsGetFreeOops(s, b.oops.data(), int32_t(b.oops.size()), err) <=
            int32_t(b.oops.size()));
      break;
    case 18: {
      int32_t count = int32_t(b.oops.size());
      TwkTsDirtyExportedObjs(s, b.oops.data(), &count, err);
      check(count <= int32_t(b.oops.size()));
      break;
    }
    case 19: {
      TwkTravBufType *buf = TwkAllocTravBuf(TWK_TRAV_BUF_MIN_SIZE);
      if (buf == nullptr) break;
      TwkClampedTravArgsSType ct;
      ct.travBuff = buf;
      ct.level = 2;
      ct.retrievalFlags = which & 0x80 ? 0x4 : 0;
      TwkTsFetchTraversal(s, args, 1, &ct, err);
      check(buf->usedBytes <= buf->allocatedBytes);
      TwkTsMoreTraversal(s, buf, err);
      check(buf->usedBytes <= buf->allocatedBytes);
      TwkFree(buf);
      break;
    }
    case 20:
      TwkTsCommit(s, err);
      TwkTsAbort(s, err);
      break;
    case 21: {
      TwkErrorSType with;
      memset(&with, 0, sizeof with);
      TwkTsContinueWith(s, kObj, kNil, &with, 0, err);
      break;
    }
    case 22:
      TwkTsCompileMethod(s, kObj, kObj, kNil, kNil, kNil, 0, 0, err);
      TwkTsNewUtf8String(s, "caf\xc3\xa9", 1, err);
      break;
    case 23: {
      // The passwordless login's exchange, as the login runs it after the
      // first reply.
      static const TsSsoOps ops = {FuzzSsoServicePrincipal, FuzzSsoClientInit,
                                   FuzzSsoClientConnect};
      tsSsoSetOpsForTest(&ops);
      try {
        tsDoPasswordlessLogin(&s->transport);
      } catch (const PlxException &) {
      }
      break;
    }
    case 24: {
      // The login's first and final replies (the TLS exchange between them
      // is no reader of the session's bytes).
      TsLoginReplies replies;
      replies.warningRecord = TwkErrorSType{};
      int32_t readOnly = -1;
      try {
        tsReadFirstReply(&s->transport, &replies);
        tsReadFinalReply(&s->transport, &replies, &readOnly);
        check(readOnly == 0 || readOnly == 1);
      } catch (const PlxException &) {
      }
      check(replies.warningRecord.argCount >= 0 &&
            replies.warningRecord.argCount <= TWK_MAX_ERROR_ARGS);
      break;
    }
    default:
      if (TwkTsNbExecute(s, "1", kNil, kNil, kNil, 0, 0, err)) {
        // Polled until the reply is read or fails (the input ends).
        for (int i = 0; i < 64 && TwkTsNbPoll(s, 0, err) == 0; i++) {
        }
        TwkTsNbResult(s, err);
      }
      break;
  }
}

}  // namespace

// The library's start-up (the TLS library, from the build's lib folder,
// loaded and started) is made here, before libFuzzer times any input; the
// first session would make it otherwise.
extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  if (setenv("TARNWELL_LIB", TW_FUZZ_LIB_DIR, 0) != 0) std::abort();
  TwkErrorSType err;
  memset(&err, 0, sizeof err);
  if (!tsLibraryStartup(&err)) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 2) return 0;
  TwkErrorSType err;
  memset(&err, 0, sizeof err);
  TwkSession *s = tsSessionAlloc(&err);
  if (s == nullptr) std::abort();
  fuzz_loopback::Pair pair(data + 2, size - 2);
  TsTransport *t = &s->transport;
  t->netConnection.socket = pair.client;
  t->swapMode = data[1] & 1;
  t->swizzleTravBufs = (data[1] >> 1) & 1;
  t->serverIsBigEndian = data[1] & 1;
  t->loggedIn = 1;
  Buffers b;
  call(s, data[0], b, &err);
  check(err.argCount >= 0 && err.argCount <= TWK_MAX_ERROR_ARGS);
  check(strnlen(err.message, sizeof err.message) < sizeof err.message);
  // No call is left holding the session: the logout's own acquisition
  // succeeds.
  TwkErrorSType last;
  memset(&last, 0, sizeof last);
  // (A non-blocking call whose reply never came may still be pending, as
  // at a logout.)
  TwkSession *held = tsSessionAcquire(s, &last, true);
  check(held != nullptr);
  tsSessionRetire(held);
  return 0;
}
