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
#include "rpc_stub_words.h"
#include "rpc_unwind_run.h"
#include "twk_trav_buf.h"

namespace {

// Sends the NUL-terminated text a word points to, without its terminator. A null word goes out as
// a zero-length array with a null pointer, so strlen is never taken of null.
void sendText(PlxSession *s, uint64_t text) {
  const char *t = RpcWordPtr<const char>(text);
  PlxSendByteArray(s, reinterpret_cast<const uint8_t *>(t),
                   t != nullptr ? static_cast<int64_t>(strlen(t)) : 0);
}
// The count is narrowed to 32 bits before it is sent. The word is taken as the address of that
// many object words.
void sendOops(PlxSession *s, uint64_t oops, uint64_t count) {
  PlxSendOopArray(s, RpcWordPtr<const uint64_t>(oops), static_cast<int32_t>(count));
}

// The argument words each code is sent with.
int arityOf(int code) {
  // Each count must match the number of words the export puts in its list and the indices compose
  // reads. Case 122, for example, is listed at 5, and compose reads a[0] through a[4].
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
    // No list has a negative length, so an unlisted code never passes the arity test in nbCall and
    // fails there with TWK_ERR_BAD_REQUEST.
    default:
      return -1;
  }
}

// The result's default and size by kind.
void presetResult(TwkNbArea *nb, int kind) {
  // The size chosen here decides how endPoll copies the default out: 4 writes a 32-bit int and any
  // other size a 64-bit one, so RPC_NB_MORE_TRAV hands back 1 as an int32_t. Codes 132, 166 and
  // 172 set the default again in compose.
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

// Sends the clamp items in this order only. Requests 119 and 166 send the same fields in orders of
// their own, so this helper cannot stand in for them.
void sendClampedItems(PlxSession *s, const TwkClampedTravArgsSType *c) {
  RpcSendUInt(s, c->travBuff->allocatedBytes);
  RpcSendInt(s, static_cast<uint32_t>(c->level));
  RpcSendOop(s, c->clampSpec);
  RpcSendInt(s, static_cast<uint32_t>(c->retrievalFlags));
}

// Request 166: the items of request 132 without its store buffer, the
// traversal's items, then the store buffer.
void sendStoreTravDoTrav(PlxSession *s, TwkStoreTravDoArgsSType *S, TwkClampedTravArgsSType *c) {
  TwkTravBufType *store = S->storeBuffer;
  RpcSendInt(s, static_cast<uint32_t>(S->storeTravFlags));
  RpcSendInt(s, static_cast<uint32_t>(S->doFlags));
  // The flag goes first so the two branches below, which send different items, can be told apart;
  // any nonzero kind is sent as 1.
  PlxSendByte(s, PlxArg::BOOL, S->kind != 0 ? 1 : 0);
  if (S->kind != 0) {
    RpcSendOop(s, S->receiver);
    sendText(s, reinterpret_cast<uint64_t>(S->text));
    PlxSendOopArray(s, S->args, PlxStoreTravDoNumArgs(S));
  } else {
    // This branch sends an explicit 64-bit size before the bytes, while the other branch leaves
    // the length to sendText's strlen.
    const int64_t sourceSize = PlxStoreTravDoSourceSize(S);
    RpcSendOop(s, S->classOrContext);
    RpcSendI64(s, static_cast<uint64_t>(sourceSize));
    PlxSendByteArray(s, reinterpret_cast<const uint8_t *>(S->text), sourceSize);
    RpcSendOop(s, S->receiver);
    RpcSendOop(s, S->symbolList);
  }
  RpcSendUInt(s, S->environment);
  RpcSendInt(s, static_cast<uint32_t>(S->alteredCapacity));
  RpcSendUInt(s, c->travBuff->allocatedBytes);
  RpcSendOop(s, c->clampSpec);
  RpcSendInt(s, static_cast<uint32_t>(c->level));
  RpcSendInt(s, static_cast<uint32_t>(c->retrievalFlags));
  const uint32_t used = store != nullptr ? store->usedBytes : 0;
  // The third argument is true only when retrieval bit 0x4 is set and more than 200 bytes are
  // used: 201 bytes with the bit gives true, and 200 bytes gives false. The fourth argument
  // follows store bit 0x10.
  PlxSendTravBuf(s, used, store != nullptr ? store->body : nullptr,
                 (c->retrievalFlags & 0x4) != 0 && used > 200, (S->storeTravFlags & 0x10) != 0, 0,
                 0);
}

// Records where the reply goes, then composes and sends the request.
void compose(TwkSessionSlot *slot, int code, const uint64_t *a) {
  // The slot's words keep what the reply needs after this returns: words[0] the clamp record,
  // words[1] the store record, words[2] the buffer the reply goes to, and word a byte limit. They
  // are written before PlxBeginCmd, and nbCall has zeroed them, so a word left 0 records nothing
  // for that part.
  TwkNbArea *nb = &slot->nbArea;
  PlxSession *s = slot->transport;
  switch (code) {
    case 111:
      PlxBeginCmd(s, code);
      break;
    case 1:
    case 8:
      PlxBeginCmd(s, code);
      RpcSendInt(s, a[0]);
      break;
    case 38: {
      auto *buf = RpcWordPtr<TwkTravBufType>(a[0]);
      // The buffer is emptied before the request goes out, so the reply fills it from zero bytes
      // used.
      buf->usedBytes = 0;
      nb->words[2] = a[0];
      PlxBeginCmd(s, code);
      RpcSendUInt(s, buf->allocatedBytes);
      break;
    }
    case 79: {
      auto *buf = RpcWordPtr<TwkTravBufType>(a[0]);
      const int flags = static_cast<int>(a[1]);
      PlxBeginCmd(s, code);
      RpcSendInt(s, static_cast<uint32_t>(flags));
      PlxSendTravBuf(s, buf->usedBytes, buf->body, 0, (flags & 0x10) != 0, 0, 0);
      break;
    }
    case 132: {
      auto *S = RpcWordPtr<TwkStoreTravDoArgsSType>(a[0]);
      nb->words[1] = a[0];
      nb->defaultResult = OOP_NIL;
      PlxBeginCmd(s, code);
      // The null second argument sends the store items with no clamped traversal items.
      PlxSendStoreTravDoArgs(s, S, nullptr);
      break;
    }
    case 166: {
      auto *S = RpcWordPtr<TwkStoreTravDoArgsSType>(a[0]);
      auto *c = RpcWordPtr<TwkClampedTravArgsSType>(a[1]);
      nb->words[0] = a[1];
      nb->words[1] = a[0];
      // Unlike 119, 120 and 122, the traversal buffer is not emptied here; that waits until after
      // PlxFinishCmd.
      nb->words[2] = reinterpret_cast<uint64_t>(c->travBuff);
      nb->defaultResult = 0;
      PlxBeginCmd(s, code);
      sendStoreTravDoTrav(s, S, c);
      break;
    }
    case 119: {
      // Here the clamp record is the third word. The first two are the object array and its count,
      // which sendOops sends last.
      auto *c = RpcWordPtr<TwkClampedTravArgsSType>(a[2]);
      c->travBuff->usedBytes = 0;
      nb->words[0] = a[2];
      nb->words[2] = reinterpret_cast<uint64_t>(c->travBuff);
      PlxBeginCmd(s, code);
      RpcSendOop(s, c->clampSpec);
      RpcSendInt(s, static_cast<uint32_t>(c->level));
      RpcSendUInt(s, c->travBuff->allocatedBytes);
      RpcSendInt(s, static_cast<uint32_t>(c->retrievalFlags));
      sendOops(s, a[0], a[1]);
      break;
    }
    case 127: {
      PlxBeginCmd(s, code);
      RpcSendOop(s, a[0]);
      RpcSendOop(s, a[1]);
      RpcSendInt(s, a[2]);
      const auto *err = RpcWordPtr<const TwkErrorSType>(a[3]);
      // A null error record is replaced on the wire by the single object OOP_ILLEGAL.
      if (err != nullptr) {
        PlxSendErr(s, err);
      } else {
        RpcSendOop(s, OOP_ILLEGAL);
      }
      break;
    }
    case 98:
      PlxBeginCmd(s, code);
      RpcSendOop(s, a[0]);
      RpcSendOop(s, a[1]);
      RpcSendOop(s, a[2]);
      RpcSendInt(s, a[3]);
      RpcSendUInt(s, a[4]);
      break;
    case 122: {
      auto *c = RpcWordPtr<TwkClampedTravArgsSType>(a[3]);
      const char *text = RpcWordPtr<const char>(a[0]);
      // The size goes out before the bytes; a null text sends size 0 and no data.
      const int64_t length = text != nullptr ? static_cast<int64_t>(strlen(text)) : 0;
      c->travBuff->usedBytes = 0;
      nb->words[0] = a[3];
      nb->words[2] = reinterpret_cast<uint64_t>(c->travBuff);
      PlxBeginCmd(s, code);
      RpcSendI64(s, static_cast<uint64_t>(length));
      PlxSendByteArray(s, reinterpret_cast<const uint8_t *>(text), length);
      RpcSendOop(s, a[1]);
      RpcSendOop(s, a[2]);
      sendClampedItems(s, c);
      RpcSendUInt(s, a[4]);
      RpcSendInt(s, 17);
      break;
    }
    case 77:
      PlxBeginCmd(s, code);
      RpcSendOop(s, a[0]);
      sendText(s, a[1]);
      sendOops(s, a[2], a[3]);
      RpcSendInt(s, a[4]);
      RpcSendUInt(s, a[5]);
      break;
    case 172: {
      auto *S = RpcWordPtr<TwkStoreTravDoArgsSType>(a[4]);
      auto *c = RpcWordPtr<TwkClampedTravArgsSType>(a[5]);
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
      // The reply's bytes go to the caller's buffer a[4], with a[5] as its limit; that limit is
      // also sent in the request.
      nb->words[2] = a[4];
      nb->word = a[5];
      PlxBeginCmd(s, code);
      RpcSendOop(s, a[0]);
      sendText(s, a[1]);
      sendOops(s, a[2], a[3]);
      RpcSendI64(s, a[5]);
      RpcSendInt(s, 17);
      break;
    }
    case 13: {
      PlxBeginCmd(s, code);
      RpcSendOop(s, a[2]);
      RpcSendI64(s, a[1]);
      PlxSendByteArray(s, RpcWordPtr<const uint8_t>(a[0]), static_cast<int64_t>(a[1]));
      RpcSendOop(s, a[3]);
      RpcSendOop(s, a[4]);
      RpcSendInt(s, a[5]);
      RpcSendUInt(s, a[6]);
      break;
    }
    case 120: {
      auto *c = RpcWordPtr<TwkClampedTravArgsSType>(a[4]);
      c->travBuff->usedBytes = 0;
      nb->words[0] = a[4];
      nb->words[2] = reinterpret_cast<uint64_t>(c->travBuff);
      PlxBeginCmd(s, code);
      RpcSendOop(s, a[0]);
      sendText(s, a[1]);
      sendOops(s, a[2], a[3]);
      sendClampedItems(s, c);
      RpcSendUInt(s, a[5]);
      RpcSendInt(s, a[6]);
      break;
    }
    case 185: {
      // Same pairing as 188, with a[5] and a[6]. Here the source bytes are sent last, after their
      // size a[1] went out among the fixed items.
      nb->words[2] = a[5];
      nb->word = a[6];
      PlxBeginCmd(s, code);
      RpcSendOop(s, a[2]);
      RpcSendOop(s, a[3]);
      RpcSendOop(s, a[4]);
      RpcSendI64(s, a[1]);
      RpcSendI64(s, a[6]);
      RpcSendInt(s, 17);
      PlxSendByteArray(s, RpcWordPtr<const uint8_t>(a[0]), static_cast<int64_t>(a[1]));
      break;
    }
    default:
      break;
  }
  PlxFinishCmd(s);
  // Cleared only once sent: the traversal buffer may be the store buffer.
  if (code == 166) RpcWordPtr<TwkClampedTravArgsSType>(a[1])->travBuff->usedBytes = 0;
}

}  // namespace

// Everything runs inside RpcRunUnwinding, and the order matters. The session check and arity test
// come before the slot is touched. The slot is then marked with the code, and its reply area is
// reset before anything is sent. Only a remote context composes a request; a linked one gets the
// slot marked and the in-progress flag set, but nothing goes on the wire.
void nbCall(int code, int kind, int arity, const uint64_t *a) {
  const int status = RpcRunUnwinding([code, kind, arity, a] {
    TwkCallContext *ctx = TwkSupContext();
    checkSessionInCmd(code, ctx);
    if (arityOf(code) != arity) TwkSupSignalError(TWK_ERR_BAD_REQUEST, nullptr);
    TwkSessionSlot *slot = TwkSupCurrentSlot();
    TwkNbArea *nb = &slot->nbArea;
    // endPoll treats only -1 as a finished call, so from here on the call reads as in progress.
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
  });
  // The lambda is gone: this frame holds no C++ object for the error jump.
  if (status != TWK_UNWIND_NONE) (void)rethrowToErrJump();
}
