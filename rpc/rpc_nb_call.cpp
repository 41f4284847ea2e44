// The senders of the non-blocking calls: the session check, the call's
// state in the slot, and the request's items (the same items as the
// blocking request of the code).  Nothing of the reply is read here.
#include <cstring>
#include <new>

#include "plx_exception.h"
#include "plx_session.h"
#include "plx_transport.h"
#include "plx_wire.h"
#include "rpc_call_frame.h"
#include "rpc_error.h"
#include "rpc_exception_filter.h"
#include "rpc_nb.h"
#include "twk_trav_buf.h"

namespace {

template <typename T>
T *ptr(uint64_t word) {
  return reinterpret_cast<T *>(static_cast<uintptr_t>(word));
}

void sendOop(PlxSession *s, uint64_t v) {
  PlxSendInt64(s, v, PlxArg::OOP);
}
void sendI64(PlxSession *s, uint64_t v) {
  PlxSendInt64(s, v, PlxArg::I64);
}
void sendInt(PlxSession *s, uint64_t v) {
  PlxSendInt32(s, static_cast<uint32_t>(v), PlxArg::INT);
}
void sendUInt(PlxSession *s, uint64_t v) {
  PlxSendInt32(s, static_cast<uint32_t>(v), PlxArg::UINT);
}
void sendText(PlxSession *s, uint64_t text) {
  const char *t = ptr<const char>(text);
  PlxSendByteArray(s, reinterpret_cast<const uint8_t *>(t),
                   t != nullptr ? static_cast<int64_t>(strlen(t)) : 0);
}
void sendOops(PlxSession *s, uint64_t oops, uint64_t count) {
  PlxSendOopArray(s, ptr<const uint64_t>(oops), static_cast<int32_t>(count));
}

// The argument words each code is sent with.
int arityOf(int code) {
  switch (code) {
    case 111:
      return 0;
    case 1:
    case 8:
    case 38:
    case 132:
      return 1;
    case 79:
    case 166:
      return 2;
    case 119:
      return 3;
    case 127:
      return 4;
    case 98:
    case 122:
      return 5;
    case 77:
    case 172:
    case 188:
      return 6;
    case 13:
    case 120:
    case 185:
      return 7;
    default:
      return -1;
  }
}

// The result's default and size by kind.
void presetResult(TwkNbArea *nb, int kind) {
  switch (kind) {
    case RPC_NB_MORE_TRAV:
      nb->defaultResult = 1;
      nb->resultSize = 4;
      break;
    case RPC_NB_OOP:
      nb->defaultResult = OOP_NIL;
      nb->resultSize = 8;
      break;
    case RPC_NB_LONG:
      nb->defaultResult = 0;
      nb->resultSize = 8;
      break;
    case RPC_NB_BYTES:
      nb->defaultResult = static_cast<OopType>(-1);
      nb->resultSize = 8;
      break;
    default:
      nb->defaultResult = 0;
      nb->resultSize = 4;
      break;
  }
}

void sendClampedItems(PlxSession *s, const TwkClampedTravArgsSType *c) {
  sendUInt(s, c->travBuff->allocatedBytes);
  sendInt(s, static_cast<uint32_t>(c->level));
  sendOop(s, c->clampSpec);
  sendInt(s, static_cast<uint32_t>(c->retrievalFlags));
}

// Request 166: the items of request 132 without its store buffer, the
// traversal's items, then the store buffer.
void sendStoreTravDoTrav(PlxSession *s, TwkStoreTravDoArgsSType *S, TwkClampedTravArgsSType *c) {
  TwkTravBufType *store = S->storeBuffer;
  sendInt(s, static_cast<uint32_t>(S->storeTravFlags));
  sendInt(s, static_cast<uint32_t>(S->doFlags));
  PlxSendByte(s, PlxArg::BOOL, S->kind != 0 ? 1 : 0);
  if (S->kind != 0) {
    sendOop(s, S->receiver);
    sendText(s, reinterpret_cast<uint64_t>(S->text));
    PlxSendOopArray(s, S->args, S->numArgs);
  } else {
    sendOop(s, S->classOrContext);
    sendI64(s, static_cast<uint64_t>(S->sourceSize));
    PlxSendByteArray(s, reinterpret_cast<const uint8_t *>(S->text), S->sourceSize);
    sendOop(s, S->receiver);
    sendOop(s, S->symbolList);
  }
  sendUInt(s, S->environment);
  sendInt(s, static_cast<uint32_t>(S->alteredCapacity));
  sendUInt(s, c->travBuff->allocatedBytes);
  sendOop(s, c->clampSpec);
  sendInt(s, static_cast<uint32_t>(c->level));
  sendInt(s, static_cast<uint32_t>(c->retrievalFlags));
  const uint32_t used = store != nullptr ? store->usedBytes : 0;
  PlxSendTravBuf(s, used, store != nullptr ? store->body : nullptr,
                 (c->retrievalFlags & 0x4) != 0 && used > 200, (S->storeTravFlags & 0x10) != 0, 0,
                 0);
}

// Records where the reply goes, then composes and sends the request.
void compose(TwkSessionSlot *slot, int code, const uint64_t *a) {
  TwkNbArea *nb = &slot->nbArea;
  PlxSession *s = slot->transport;
  switch (code) {
    case 111:
      PlxBeginCmd(s, code);
      break;
    case 1:
    case 8:
      PlxBeginCmd(s, code);
      sendInt(s, a[0]);
      break;
    case 38: {
      auto *buf = ptr<TwkTravBufType>(a[0]);
      buf->usedBytes = 0;
      nb->words[2] = a[0];
      PlxBeginCmd(s, code);
      sendUInt(s, buf->allocatedBytes);
      break;
    }
    case 79: {
      auto *buf = ptr<TwkTravBufType>(a[0]);
      const int flags = static_cast<int>(a[1]);
      PlxBeginCmd(s, code);
      sendInt(s, static_cast<uint32_t>(flags));
      PlxSendTravBuf(s, buf->usedBytes, buf->body, 0, (flags & 0x10) != 0, 0, 0);
      break;
    }
    case 132: {
      auto *S = ptr<TwkStoreTravDoArgsSType>(a[0]);
      nb->words[1] = a[0];
      nb->defaultResult = OOP_NIL;
      PlxBeginCmd(s, code);
      PlxSendStoreTravDoArgs(s, S, nullptr);
      break;
    }
    case 166: {
      auto *S = ptr<TwkStoreTravDoArgsSType>(a[0]);
      auto *c = ptr<TwkClampedTravArgsSType>(a[1]);
      nb->words[0] = a[1];
      nb->words[1] = a[0];
      nb->words[2] = reinterpret_cast<uint64_t>(c->travBuff);
      nb->defaultResult = 0;
      PlxBeginCmd(s, code);
      sendStoreTravDoTrav(s, S, c);
      break;
    }
    case 119: {
      auto *c = ptr<TwkClampedTravArgsSType>(a[2]);
      c->travBuff->usedBytes = 0;
      nb->words[0] = a[2];
      nb->words[2] = reinterpret_cast<uint64_t>(c->travBuff);
      PlxBeginCmd(s, code);
      sendOop(s, c->clampSpec);
      sendInt(s, static_cast<uint32_t>(c->level));
      sendUInt(s, c->travBuff->allocatedBytes);
      sendInt(s, static_cast<uint32_t>(c->retrievalFlags));
      sendOops(s, a[0], a[1]);
      break;
    }
    case 127: {
      PlxBeginCmd(s, code);
      sendOop(s, a[0]);
      sendOop(s, a[1]);
      sendInt(s, a[2]);
      const auto *err = ptr<const TwkErrorSType>(a[3]);
      if (err != nullptr) {
        PlxSendErr(s, err);
      } else {
        sendOop(s, OOP_ILLEGAL);
      }
      break;
    }
    case 98:
      PlxBeginCmd(s, code);
      sendOop(s, a[0]);
      sendOop(s, a[1]);
      sendOop(s, a[2]);
      sendInt(s, a[3]);
      sendUInt(s, a[4]);
      break;
    case 122: {
      auto *c = ptr<TwkClampedTravArgsSType>(a[3]);
      const char *text = ptr<const char>(a[0]);
      const int64_t length = text != nullptr ? static_cast<int64_t>(strlen(text)) : 0;
      c->travBuff->usedBytes = 0;
      nb->words[0] = a[3];
      nb->words[2] = reinterpret_cast<uint64_t>(c->travBuff);
      PlxBeginCmd(s, code);
      sendI64(s, static_cast<uint64_t>(length));
      PlxSendByteArray(s, reinterpret_cast<const uint8_t *>(text), length);
      sendOop(s, a[1]);
      sendOop(s, a[2]);
      sendClampedItems(s, c);
      sendUInt(s, a[4]);
      sendInt(s, 17);
      break;
    }
    case 77:
      PlxBeginCmd(s, code);
      sendOop(s, a[0]);
      sendText(s, a[1]);
      sendOops(s, a[2], a[3]);
      sendInt(s, a[4]);
      sendUInt(s, a[5]);
      break;
    case 172: {
      auto *S = ptr<TwkStoreTravDoArgsSType>(a[4]);
      auto *c = ptr<TwkClampedTravArgsSType>(a[5]);
      nb->words[0] = a[5];
      nb->words[1] = a[4];
      nb->defaultResult = 0;
      PlxBeginCmd(s, code);
      sendOops(s, a[0], a[1]);
      sendOops(s, a[2], a[3]);
      PlxSendStoreTravDoArgs(s, S, c);
      break;
    }
    case 188: {
      nb->words[2] = a[4];
      nb->word = a[5];
      PlxBeginCmd(s, code);
      sendOop(s, a[0]);
      sendText(s, a[1]);
      sendOops(s, a[2], a[3]);
      sendI64(s, a[5]);
      sendInt(s, 17);
      break;
    }
    case 13: {
      PlxBeginCmd(s, code);
      sendOop(s, a[2]);
      sendI64(s, a[1]);
      PlxSendByteArray(s, ptr<const uint8_t>(a[0]), static_cast<int64_t>(a[1]));
      sendOop(s, a[3]);
      sendOop(s, a[4]);
      sendInt(s, a[5]);
      sendUInt(s, a[6]);
      break;
    }
    case 120: {
      auto *c = ptr<TwkClampedTravArgsSType>(a[4]);
      c->travBuff->usedBytes = 0;
      nb->words[0] = a[4];
      nb->words[2] = reinterpret_cast<uint64_t>(c->travBuff);
      PlxBeginCmd(s, code);
      sendOop(s, a[0]);
      sendText(s, a[1]);
      sendOops(s, a[2], a[3]);
      sendClampedItems(s, c);
      sendUInt(s, a[5]);
      sendInt(s, a[6]);
      break;
    }
    case 185: {
      nb->words[2] = a[5];
      nb->word = a[6];
      PlxBeginCmd(s, code);
      sendOop(s, a[2]);
      sendOop(s, a[3]);
      sendOop(s, a[4]);
      sendI64(s, a[1]);
      sendI64(s, a[6]);
      sendInt(s, 17);
      PlxSendByteArray(s, ptr<const uint8_t>(a[0]), static_cast<int64_t>(a[1]));
      break;
    }
    default:
      break;
  }
  PlxFinishCmd(s);
  // Cleared only once sent: the traversal buffer may be the store buffer.
  if (code == 166) ptr<TwkClampedTravArgsSType>(a[1])->travBuff->usedBytes = 0;
}

}  // namespace

void nbCall(int code, int kind, int arity, const uint64_t *a) {
  void *saved = UnwindGetHandler();
  int point = 0;
  UnwindInstallHandler(&point, TWK_UNWIND_NONE);
  try {
    TwkCallContext *ctx = TwkSupContext();
    checkSessionInCmd(code, ctx);
    if (arityOf(code) != arity) TwkSupSignalError(TWK_ERR_BAD_REQUEST, nullptr);
    TwkSessionSlot *slot = TwkSupCurrentSlot();
    TwkNbArea *nb = &slot->nbArea;
    slot->opcodeInProgress = code;
    nb->stage = 0;
    memset(nb->words, 0, sizeof nb->words);
    nb->word = 0;
    presetResult(nb, kind);
    ctx->flags |= TWK_CTX_CALL_IN_PROGRESS;
    if (ctx->flags & TWK_CTX_REMOTE) {
      TwkFilterGuard guard(__LINE__);
      compose(slot, code, a);
    }
  } catch (const PlxException &e) {
    TwkSupSignalCaught(e.number(), e.text());
  } catch (const std::bad_alloc &) {
    TwkSupSignalCaught(TWK_ERR_NO_MEMORY, nullptr);
  }
  TwkSupFinishPendingRelease();
  UnwindSetHandler(saved);
  if (UnwindTakeStatus() != TWK_UNWIND_NONE) (void)rethrowToErrJump();
}
