// The session table of the RPC library: one slot per session id, the call
// contexts that say which session is current, and the operations that make,
// choose and release sessions.
//
// The table, the contexts and the current session are process-wide: the
// library serves one thread at a time.  The one exception is a break, which
// another thread (an interrupt handler) may send while the owner runs a
// call; what a break reads (the current context, the table, the slots' use
// and transports) is changed only under the break lock, which the break
// only tries, and the context flags are atomic.
#ifndef TW_RPC_SESSION_TABLE_H
#define TW_RPC_SESSION_TABLE_H

#include <cstddef>
#include <atomic>
#include <cstdint>

#include "twk_error.h"

struct PlxSession;
struct TwkCatchBuffer;

// Argument and result area of a non-blocking call.
struct TwkNbArea {
  uint64_t words[4];
  uint64_t word;
  OopType defaultResult;
  int32_t resultSize;  // 8
  int32_t stage;       // 0
};
static_assert(sizeof(TwkNbArea) == 56);

// The request code of a slot's call in progress.  A break from another
// thread reads it (TwkCallInProgress) while the owner's call frame changes
// it, so every access is atomic; relaxed is enough, as it guards no other
// data.  It stays a plain trivially copyable word, so slots are still
// zeroed and laid out as before.
class TwkOpcodeWord {
 public:
  TwkOpcodeWord &operator=(int32_t code) {
    __atomic_store_n(&code_, code, __ATOMIC_RELAXED);
    return *this;
  }
  operator int32_t() const { return __atomic_load_n(&code_, __ATOMIC_RELAXED); }

 private:
  int32_t code_;
};
static_assert(sizeof(TwkOpcodeWord) == 4);

struct TwkSessionSlot {
  PlxSession *transport;  // null when the slot is free
  void *clientData;
  void *clientFileMap;
  TwkNbArea nbArea;
  uint8_t nbReserved[64 - sizeof(TwkNbArea)];
  int32_t inUse;
  TwkOpcodeWord opcodeInProgress;  // request code of the call in progress, -1 when none
  int32_t signalSocket;      // -1 until asked for
  int32_t vellProcessId;
  uint8_t subordinate;
  uint8_t ownsClientData;
  TwkErrorSType error;
};

// Flags of a call context.
enum : uint32_t {
  TWK_CTX_CATCH_CHANGED = 0x1,
  TWK_CTX_NO_SESSION = 0x2,
  TWK_CTX_REMOTE = 0x8,
  TWK_CTX_CALL_TRACE = 0x10,
  TWK_CTX_ERROR_PENDING = 0x20,
  TWK_CTX_CALL_IN_PROGRESS = 0x40,
};

constexpr int TWK_MAX_CATCH_LEVELS = 20;
constexpr int TWK_STATIC_SLOTS = 4;
constexpr int TWK_SLOT_GROWTH = 12;

struct TwkCallContext {
  std::atomic<uint32_t> flags;
  int32_t sessionIndex;  // 0 for none
  TwkCallContext *next;  // the context this one is nested in; null for the base
  int32_t catchTop;      // innermost catch level, -1 when empty
  int32_t catchHighest;  // highest level with a buffer, -1 for none
  OopType actionOop;     // user action being served, nil outside one
  TwkCatchBuffer *catchBuffers[TWK_MAX_CATCH_LEVELS];
};

// The lock that guards what a break from another thread reads.  The table's
// own changes take it (TwkSupSwapContext, TwkSupNewSession,
// TwkSupReleaseSession, TwkSupSetCurrentSession, TwkSupResetSessionTable);
// TwkSupTryLockForBreak never waits and fails while the owner holds it (or
// when the calling thread does).  REQUIRES for the holder: no error jump or
// exception leaves while it is held.
bool TwkSupTryLockForBreak();
void TwkSupUnlockForBreak();
// Sets a slot's in-use flag under the break lock (a break reads it).
void TwkSupSetSlotInUse(TwkSessionSlot *slot, int inUse);

// The current context (never null: the base context until a user action
// nests one).
TwkCallContext *TwkSupContext();
// Makes ctx current (user actions); answers the one it replaces.
TwkCallContext *TwkSupSwapContext(TwkCallContext *ctx);

// The part of library initialisation that this table owns: the table back
// to its 4 static slots, a base context with no session current, and the
// library marked initialised.
void TwkSupInitCallState();
bool TwkSupInitialised();
void TwkSupMarkInitialised();
void TwkSupClearInitialised();
// Frees the context's catch buffers (catchHighest down to 0).
void TwkSupFreeCatchBuffers(TwkCallContext *ctx);

void TwkSupResetSessionTable();
int TwkSupMaxSessionId();
// The slot of id (0 <= id <= TwkSupMaxSessionId()).  Slots never move: a
// pointer stays valid while the table grows.
TwkSessionSlot *TwkSupSlot(int id);
// The current context's slot (slot 0 when none is current).
TwkSessionSlot *TwkSupCurrentSlot();
int TwkSupCurrentId();
// 1 when 0 < id <= maxSessionId and the slot is in use.
int TwkSupValidInUse(int id);

// A new remote session slot (not made current); 0 after error 4004 when its
// transport cannot be made (the error jump is taken first when one is set).
int TwkSupNewSession(int remote, char *msgBuf, size_t msgSize, int quiet);
int TwkSupNewRemoteSession(int quiet);
void TwkSupReleaseSession(int id);
void TwkSupSetCurrentSession(int id);
int TwkSupSessionInCallChain(const TwkCallContext *ctx, int id);
int TwkSupCurrentVellProcessId();
void *TwkSupGetClientFileMap(int id);
void TwkSupSetClientFileMap(int id, void *map);
void TwkSupClearError();
// Copies the slot's record to slot 0 and releases the slot: the record of a
// session that died stays reportable.
void TwkSupMoveErrorToSlot0AndRelease(int id);
// Puts a client-made 4137 with text into the slot's record.
void TwkErrorRecordFillClientSlot(TwkSessionSlot *slot, const char *text);
void TwkSupLogoutAll(int flag);
void TwkSupSetHaltOnError(int value);
void TwkSupSetConsoleReadActive(int value);
int compareOops(const void *a, const void *b);
void defaultLogger(const char *text);

// Socket buffer sizes of the current session (option names as for
// SocketOptionFromName; only the receive and send buffers).  Messages go to
// msg, cut to msgSize.
int TwkSupGetSocketBufSize(const char *optionName, char *msg, size_t msgSize);
int TwkSupSetSocketBufSize(const char *optionName, int newSize, char *msg, size_t msgSize);

// Seams filled by later parts of the library.
// Resets the user-action object cache.
void TwkSupResetUserActionCache();
// Closes the client files of a session.
void TwkSupCloseClientFiles(int id);
// Logs out the current session; installed by the login code.
using TwkSupLogoutFn = void (*)();
void TwkSupSetLogoutHook(TwkSupLogoutFn fn);

// Makes a session on an already connected socket, in the state that a
// completed login leaves: the byte order of a peer that is big-endian or
// not, full compression on or off.  The session becomes current; answers
// its id (0 on failure).  For tests and tools until the login exists.
int TwkSupAttachConnectedSession(int socketFd, int serverIsBigEndian, int fullCompression);

#endif
