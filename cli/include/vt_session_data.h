// The tool's record of a logged-in session: the server Arrays that keep its
// saved processes and named values alive, the saved stacks, and what the
// tool sends after a login.
#ifndef TW_VT_SESSION_DATA_H
#define TW_VT_SESSION_DATA_H

#include <cstdint>
#include <string>

#include "twk_error.h"

constexpr int VT_STACK_SLOTS = 500;
// Slot 1 holds the stack holder; slots 2 to 12 are the eleven built-in
// named values' indexes (their definitions take slot indexes from 2 on);
// DEFINE's values from 13 on, the Array grown as they come.
constexpr int64_t VT_ROOT_HOLDER_SIZE = 12;

constexpr OopType VT_CLASS_ARRAY = 66817;
constexpr OopType VT_CLASS_STRING = 74753;
constexpr OopType VT_SYSTEM = 76033;
constexpr OopType VT_ABSTRACT_EXCEPTION = 130305;

struct VtSavedStack {
  OopType process = OOP_NIL;   // nil: the slot is free
  bool inUse = false;          // never released automatically
  bool fromScheduler = false;  // not terminated when released
  bool notFatal = false;
  bool resumable = false;
  bool nativeWarned = false;  // the native-code warning was given
  int frameLevel = 1;  // the selected frame; below 0 none
};

struct VtSessionData {
  OopType stackHolder = OOP_NIL;
  OopType rootHolder = OOP_NIL;
  int64_t rootSize = 0;  // slots of the root holder, grown for DEFINE's values
  int64_t currentStack = -1;
  int lastStack = 0;
  VtSavedStack stacks[VT_STACK_SLOTS];
  bool debugSession = false;
  // The library logged the session in again on its own: the holders and
  // the session state are made again before the next command.
  bool setUpPending = false;
};

// False in the tool: a login never makes a session that counts as made by
// DEBUGVELL (vt_debug_switch.cpp says how the test build differs).
bool VtLoginMakesDebugSession();

// The current session's record; null when no session is current.
VtSessionData *VtGetSessionData();
// Made when a session is logged in or attached; dropped at logout.
void VtCreateSessionData(int session, bool attach);
void VtDropSessionData(int session);
// A fresh record for a session that the library logged in again (the debug
// mark kept), its set-up pending.
void VtResetSessionData(int session);
// Runs a pending set-up of the current session (VtInitSessionData); an
// error there is shown and counted, never raised.
void VtFinishRelogin();

// The holders, the repository-state object and the session state
// (namedValuesOnly: the holders alone).
void VtInitSessionData(bool namedValuesOnly);
// True once after an error raised while the session was being set up
// after its login.
bool VtTakeSessionInitMark();
// Marks (or ends) the set-up after a login (VtApplySessionSettings), so that
// an error raised in it is taken as an error of the session initialization.
void VtMarkSessionInit(bool on);

// Saved stacks.  The auto-stack-save setting starts on when standard input
// is a terminal.
bool &VtAutoStackSave();
void VtMarkThreadsStale();
void VtMarkThreadsFresh();
bool VtThreadsStale();
void VtReleaseSavedStack(int slot, bool terminate);
void VtReleaseAllSavedStacks(bool terminate);
// Gives up the stacks nobody holds; false when every slot is still in use
// (the caller refuses its command with VT_NO_FREE_STACKS).
bool VtFreeSavedStacks();
inline constexpr const char *VT_NO_FREE_STACKS =
    "There are no free stacks (maybe use SET AUTOSTACKSAVE OFF).\n";
VtSavedStack *VtCurrentSavedStack();
// Keeps the error's process as a saved stack; the process then belongs to
// the slot (e.context becomes nil).
void VtSaveErrorStack(TwkErrorSType &e);

// Message sends of the tool: the library's error raised to the command
// frame.
OopType VtSendArgs(OopType receiver, const char *selector, const OopType *args, int count);

#endif
