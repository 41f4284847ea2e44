// Entering and leaving a session record: the pointer checks, the users that
// keep a record from being retired, the ownership of a call, and the
// conversion of a caught transport exception.
#include <cstdint>
#include <cstring>

#include "err_msg.h"
#include "ts_session.h"

namespace {

const char *kBadMagic = "argument is not a valid TwkSession pointer";

// One more thread inside the record; false (and nothing held) when the
// record was retired meanwhile.  Sequentially consistent on purpose: see the
// lifetime note in ts_session.h.
bool enterRecord(TwkSession *s) {
  s->userCount.fetch_add(1, std::memory_order_seq_cst);
  if (s->magic.load(std::memory_order_seq_cst) == TS_SESSION_MAGIC) return true;
  s->userCount.fetch_sub(1, std::memory_order_seq_cst);
  return false;
}

void leaveRecord(TwkSession *s) {
  s->userCount.fetch_sub(1, std::memory_order_seq_cst);
}

}  // namespace

TwkSession *tsSessionValidate(TwkSession *session, TwkErrorSType *err) {
  const uintptr_t a = reinterpret_cast<uintptr_t>(session);
  if ((a & 0x7) != 0) {
    tsPostError(err, TS_ERR_BAD_SESSION,
                "argument not a valid TwkSession pointer, (arg & 0x7) != 0 ", TsGuard::ifBelow4000);
    return nullptr;
  }
  if (a < 0x1000) {
    tsPostError(err, TS_ERR_BAD_SESSION, "argument not a valid TwkSession pointer, arg < 0x1000 ",
                TsGuard::ifBelow4000);
    return nullptr;
  }
  if (session->magic.load(std::memory_order_seq_cst) != TS_SESSION_MAGIC) {
    tsPostError(err, TS_ERR_BAD_SESSION, kBadMagic, TsGuard::ifBelow4000);
    return nullptr;
  }
  return session;
}

bool tsSessionLooksLive(const TwkSession *session) {
  const uintptr_t a = reinterpret_cast<uintptr_t>(session);
  return (a & 0x7) == 0 && a >= 0x1000 &&
         session->magic.load(std::memory_order_seq_cst) == TS_SESSION_MAGIC;
}

TsSessionUse::TsSessionUse(TwkSession *session, TwkErrorSType *err) : session_(nullptr) {
  if (tsSessionValidate(session, err) == nullptr) return;
  if (!enterRecord(session)) {
    tsPostError(err, TS_ERR_BAD_SESSION, kBadMagic, TsGuard::ifBelow4000);
    return;
  }
  session_ = session;
}

TsSessionUse::~TsSessionUse() {
  if (session_ != nullptr) leaveRecord(session_);
}

TwkSession *tsSessionAcquire(TwkSession *session, TwkErrorSType *err, bool allowPendingNb) {
  if (tsSessionValidate(session, err) == nullptr) return nullptr;
  if (!enterRecord(session)) {
    tsPostError(err, TS_ERR_BAD_SESSION, kBadMagic, TsGuard::ifBelow4000);
    return nullptr;
  }
  if (session->inCallCount.fetch_add(1, std::memory_order_acq_rel) != 0) {
    session->inCallCount.fetch_sub(1, std::memory_order_acq_rel);
    leaveRecord(session);
    tsPostError(err, TS_ERR_BUSY, "session has call in progress by another C thread",
                TsGuard::ifEmpty);
    return nullptr;
  }
  if (!allowPendingNb && session->nbState.load(std::memory_order_acquire) != 0) {
    session->inCallCount.fetch_sub(1, std::memory_order_acq_rel);
    leaveRecord(session);
    tsPostError(err, TS_ERR_BUSY, "session has a TwkTsNb operation in progress", TsGuard::ifEmpty);
    return nullptr;
  }
  return session;
}

void tsSessionRelease(TwkSession *session) {
  PlxReleaseRecv(&session->transport);
  // A waiting thread that found the receive lock taken stopped reading the
  // session's input; it looks again now.
  (void)tsEventPairPost(&session->transport, TS_PAIR_NUDGE, nullptr);
  session->inCallCount.fetch_sub(1, std::memory_order_acq_rel);
  leaveRecord(session);
}

void tsSessionSetError(TwkSession *session, TwkErrorSType *err, const PlxException &e) {
  if (err == nullptr) return;
  const TwkErrorSType &recorded = session->transport.errorRecord;
  if (recorded.number != 0) {
    memcpy(err, &recorded, sizeof *err);
    return;
  }
  // Written whatever the record held: the call failed and says so.
  err->number = e.number() != 0 ? e.number() : TS_ERR_TRANSPORT;
  err->category = TWK_ERR_CATEGORY_CLIENT;
  strcpy(err->message, "Twk Transport Error");
}

void tsSessionSetNoMemory(TwkSession *session, TwkErrorSType *err) {
  try {
    PlxRaise(&session->transport, TWK_ERR_NO_MEMORY, ErrMsgTextOf(TWK_ERR_NO_MEMORY), nullptr);
  } catch (const PlxException &e) {
    tsSessionSetError(session, err, e);
  }
}
