// Names that trace lines print for packet kinds, argument kinds and requests.
#include <atomic>
#include <cstdio>

#include "plx_trace.h"
#include "plx_wire.h"
#include "utl_string.h"

namespace {

// Packet kinds 0..27; kinds 3, 7 and 8 are named by plxPacketKindName.
constexpr const char *kPacketNames[] = {
    "MSG_UNDEF",
    "MSG_CMD_old",
    "Cont:old",
    "unknownCommand",
    "MSG_HARD_BREAK",
    "MSG_SOFT_BREAK",
    "MSG_RESULT",
    "CMD",
    "Cont",
    "MSG_ERR",
    "PAD_1",
    "PAD_N",
    "SIGNAL_sigFromSession",
    "SIGNAL_keepAlive",
    "SIGNAL_sigCommit",
    "SIGNAL_sigFinishTrans",
    "SIGNAL_sigAbort",
    "SIGNAL_sigLostOt",
    "SIGNAL_cancelEvWait",
    "SIGNAL_sessionDisconn",
    "MSG_NOT_READY",
    "MSG_DEBUG_THREAD_WAITING",
    "PLX_connectionLost",
    "PLX_numPacketTypes",
    "Write",
    "Read",
    "RByte",
    "InBufMoveLeft",
};

// Indexed by argument kind; plxPacketKindName reads it only for kinds 0 through
// PlxArg::VYLOBJ_INFO, so its order must follow those values.
constexpr const char *kArgNames[] = {
    "Cont:ARG_UNDEF", "Cont:CanonINT",  "Cont:OOP",         "Cont:BYTE",        "Cont:BOOL",
    "Cont:UINT",      "Cont:I64",       "Cont:U64",         "Cont:INT",         "Cont:EMPTY_ARRAY",
    "Cont:OBJ_INFO",  "Cont:I64_ARRAY", "Cont:U64_ARRAY",   "Cont:OOP_ARRAY",   "Cont:BYTE_ARRAY",
    "Cont:INT_ARRAY", "Cont:U16_ARRAY", "Cont:OBJ_REPORTS", "Cont:VYLOBJ_INFO",
};

// The request catalogue's names, installed once by the library that has the
// catalogue.
std::atomic<const char *const *> gCmdNames{nullptr};
std::atomic<int> gCmdNameCount{0};

}  // namespace

// The count is zeroed before the table changes, and a null table leaves it at 0, so PlxCmdName
// then answers the fallback name.
void PlxSetCmdNames(const char *const *names, int count) {
  gCmdNameCount.store(0);
  gCmdNames.store(names);
  gCmdNameCount.store(names != nullptr ? count : 0);
}

// Answers the fallback name when no table is installed, when the code is negative or beyond the
// count, or when the entry is null.
const char *PlxCmdName(int code) {
  const char *const *names = gCmdNames.load();
  if (names != nullptr && code >= 0 && code < gCmdNameCount.load() && names[code] != nullptr) {
    return names[code];
  }
  return "TwkInvalidCall";
}

// Writes the name into buf, cut to size; a size of 0 leaves buf untouched. For a command packet
// argKind carries the request code, giving "CMD:" followed by its name.
void plxPacketKindName(int kind, int argKind, char *buf, size_t size) {
  if (size == 0) return;
  if (kind == PLX_MSG_CMD) {
    char name[128];
    snprintf(name, sizeof name, "CMD:%s", PlxCmdName(argKind));
    UtlStrlcpy(buf, name, size);
    return;
  }
  if (kind == PLX_MSG_CONTINUE) {
    const bool known = argKind >= 0 && argKind <= PlxArg::VYLOBJ_INFO;
    UtlStrlcpy(buf, known ? kArgNames[argKind] : "Cont:unknownArg", size);
    return;
  }
  // Kinds are bounded by the trace kind PLX_TRACE_IN_BUF_MOVE_LEFT, which names the table's last
  // entry.
  if (kind < 0 || kind > PLX_TRACE_IN_BUF_MOVE_LEFT) {
    UtlStrlcpy(buf, "unknownCommand", size);
    return;
  }
  UtlStrlcpy(buf, kPacketNames[kind], size);
}
