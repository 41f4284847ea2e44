/* Execution of Smalltalk source in the current session's process, and the
 * breaks that interrupt it.
 *
 * Defaults: no context is OOP_ILLEGAL; flags 1; environment 0; a text source
 * is of class String (TWK_STRING_CLASS).  On failure without an error jump
 * the object results are nil (TwkExecuteStr__: OOP_ILLEGAL),
 * TwkExecuteStrFetchBytes answers -1 and the traversal calls 0. */
#ifndef TWK_EXECUTE_H
#define TWK_EXECUTE_H

#include <stdint.h>

#include "twk_export.h"
#include "twk_oop_type.h"
#include "twk_trav_buf.h"

/* The class object String. */
#define TWK_STRING_CLASS ((OopType)0x12401)

TWK_EXTERN_C_BEGIN

TWK_EXPORT OopType TwkExecuteStr(const char *source, OopType symbolList);
TWK_EXPORT OopType TwkExecuteStr_(const char *source, OopType symbolList, uint16_t environmentId);
TWK_EXPORT OopType TwkExecuteStr__(const char *source, OopType symbolList);
TWK_EXPORT OopType TwkExecuteStrDbg(const char *source, OopType symbolList, int flags);
TWK_EXPORT OopType TwkExecuteStrDbg_(const char *source, OopType symbolList, int flags,
                                     uint16_t environmentId);
TWK_EXPORT OopType TwkExecuteStrFromContext(const char *source, OopType contextObject,
                                            OopType symbolList);
TWK_EXPORT OopType TwkExecuteStrFromContext_(const char *source, OopType contextObject,
                                             OopType symbolList, uint16_t environmentId);
TWK_EXPORT OopType TwkExecuteStrFromContextDbg(const void *source, int64_t sourceSize,
                                               OopType sourceClass, OopType contextObject,
                                               OopType symbolList, int flags);
TWK_EXPORT OopType TwkExecuteStrFromContextDbg_(const void *source, int64_t sourceSize,
                                                OopType sourceClass, OopType contextObject,
                                                OopType symbolList, int flags,
                                                uint16_t environmentId);

TWK_EXPORT OopType TwkExecute(OopType sourceObject, OopType symbolList);
TWK_EXPORT OopType TwkExecute_(OopType sourceObject, OopType symbolList, uint16_t environmentId);
TWK_EXPORT OopType TwkExecuteDbg(OopType sourceObject, OopType symbolList, int flags);
TWK_EXPORT OopType TwkExecuteDbg_(OopType sourceObject, OopType symbolList, int flags,
                                  uint16_t environmentId);
TWK_EXPORT OopType TwkExecuteFromContext(OopType sourceObject, OopType contextObject,
                                         OopType symbolList);
TWK_EXPORT OopType TwkExecuteFromContext_(OopType sourceObject, OopType contextObject,
                                          OopType symbolList, uint16_t environmentId);
TWK_EXPORT OopType TwkExecuteFromContextDbg(OopType sourceObject, OopType contextObject,
                                            OopType symbolList, int flags);
TWK_EXPORT OopType TwkExecuteFromContextDbg_(OopType sourceObject, OopType contextObject,
                                             OopType symbolList, int flags, uint16_t environmentId);

/* Executes the text (sourceSize -1: up to its terminator) and copies at most
 * maxResultSize bytes of the result's bytes into result; answers the bytes
 * stored. */
TWK_EXPORT int64_t TwkExecuteStrFetchBytes(const char *source, int64_t sourceSize,
                                           OopType sourceClass, OopType contextObject,
                                           OopType symbolList, void *result, int64_t maxResultSize);

/* Executes the text and answers a clamped traversal of the result into
 * args->travBuff (args->resultOop receives the result); answers the
 * traversal's status word. */
TWK_EXPORT int TwkExecuteStrTrav(const char *source, OopType contextObject, OopType symbolList,
                                 TwkClampedTravArgsSType *args);
TWK_EXPORT int TwkExecuteStrTrav_(const char *source, OopType contextObject, OopType symbolList,
                                  TwkClampedTravArgsSType *args, uint16_t environmentId);

/* Interrupt what the current session's process is doing: the byte goes out
 * only between commands; the running call learns the outcome from its reply
 * (6004 for a hard break, 6019 for a soft break). */
TWK_EXPORT void TwkHardBreak(void);
TWK_EXPORT void TwkSoftBreak(void);

TWK_EXTERN_C_END

#endif
