// The process-wide registry of user actions and their declaration to a
// session process at login (request 75).
#ifndef TW_RPC_USER_ACTION_H
#define TW_RPC_USER_ACTION_H

#include "twk_user_action.h"

struct PlxSession;

// Makes the registry (at initialisation; a registry made before is kept,
// since it is never emptied).
void TwkActInit();
// 1 when the registry holds an action of rec's name.
int TwkActExists(const TwkUserActionRec *rec);
// Inserts a copy; 0 when the registry cannot take it.
int TwkActInsert(const TwkUserActionRec *rec);
// The registered record of name, or null.
const TwkUserActionRec *TwkActFind(const char *name);
// Calls fn for every registered record, in no particular order, until it
// answers 0; answers 0 when one did.
using TwkActVisitFn = int (*)(const TwkUserActionRec *rec, void *arg);
int TwkActForeach(TwkActVisitFn fn, void *arg);
// Fills rec as TwkDeclareAction does.
void TwkActInitAction(TwkUserActionRec *rec, const char *name, TwkUserActionFn function,
                      int argCount, uint32_t flags);

// Clears library and function of every action registered by the library.
void TwkActDetachLibrary(void *handle);
// The user-action libraries (rpc_user_action_lib.cpp): the handle of the
// library whose entry point is running (null otherwise), loading into a
// message buffer of 2,048 bytes, and unloading.
void *TwkActLoadingLibrary();
int TwkActLoadUaLib(const char *name, int mustLoad, TwkUserActionLibMainFn *entryOut, char *msg);
void TwkActUnloadLibrary(void *handle);

// Declares rec to the current session's process (request 75).  Raises inside
// a call (PlxException) when the request fails; answers 1 when the session
// process accepted it or it was skipped, 0 when the session process already
// had an action of that name (the refusal).
int rpcInstallUserAction(const TwkUserActionRec *rec, PlxSession *transport);

#endif
