/* User actions: functions of the client program that Smalltalk code in the
 * session process may call by name.  They are registered process-wide and
 * declared to every session process at login. */
#ifndef TWK_USER_ACTION_H
#define TWK_USER_ACTION_H

#include <stddef.h>
#include <stdint.h>

#include "twk_export.h"
#include "twk_oop_type.h"

TWK_EXTERN_C_BEGIN

#define TWK_USER_ACTION_NAME_SIZE 32
#define TWK_USER_ACTION_MAX_ARGS 8
/* Flag bits 0x1 and 0x2: the action is not declared at login. */
#define TWK_USER_ACTION_NOT_DECLARED 0x3

typedef OopType (*TwkUserActionFn)();

/* A user action as the application registers it; the registry keeps a copy. */
typedef struct TwkUserActionRec {
  char name[TWK_USER_ACTION_NAME_SIZE]; /* at most 31 characters */
  int32_t argCount;                     /* 0 to 8 */
  TwkUserActionFn function;             /* takes argCount OopType arguments */
  uint32_t flags;                       /* 0x4 and up are passed on at login */
  void *library;                        /* the user-action library that registered it */
  uint64_t spare;
} TwkUserActionRec;

/* TwkInstallUserAction_(rec, 1). */
TWK_EXPORT int TwkInstallUserAction(const TwkUserActionRec *rec);
/* Registers a copy: 1 on success, 1 without change when the name exists and
 * failIfDefined is 0; else 0 after 2262 (more than 8 arguments) or 2489 (the
 * name exists) through the error jump. */
TWK_EXPORT int TwkInstallUserAction_(const TwkUserActionRec *rec, int failIfDefined);
/* Fills a record (the name cut to 31 characters) and installs it. */
TWK_EXPORT int TwkDeclareAction(const char *name, TwkUserActionFn function, int argCount,
                                uint32_t flags, int failIfDefined);
/* 1 while a user action is running. */
TWK_EXPORT int TwkInUserAction(void);

/* The entry point of a user-action library, exported by it under the name
 * TwkUserActionLibMain.  It is called once with the library's handle,
 * registers the library's actions and answers 1; 0 refuses the load. */
typedef int (*TwkUserActionLibMainFn)(void *library);

/* Loads a user-action library by name.  The name is looked for, with ".so"
 * added when it has no extension, in the executable's directory and then in
 * $TARNWELL/ualib (never in the current directory); a name found nowhere is
 * given to the loader as it is.  Answers 1 when loaded, and also when
 * mustLoad is 0 and the library cannot be loaded (nothing loaded).  Answers 0
 * with a message in msgBuf (cut to msgSize, when given) when the library is
 * loaded already, cannot be loaded, lacks its entry point, or its entry point
 * refused or left an error; it is then unloaded, and actions it registered
 * stay registered without a function.  entryOut (may be null) receives the
 * entry point. */
TWK_EXPORT int TwkLoadUserActionLibrary(const char *name, int mustLoad,
                                        TwkUserActionLibMainFn *entryOut, char *msgBuf,
                                        size_t msgSize);

TWK_EXTERN_C_END

#endif
