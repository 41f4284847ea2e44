/* User actions: functions of the client program that Smalltalk code in the
 * session process may call by name.  They are registered process-wide and
 * declared to every session process at login. */
#ifndef TWK_USER_ACTION_H
#define TWK_USER_ACTION_H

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

TWK_EXTERN_C_END

#endif
