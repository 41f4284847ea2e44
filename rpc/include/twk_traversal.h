/* Traversals: many objects of the current session in one reply, written as
 * object reports into a traversal buffer the caller allocated, and buffers
 * of reports stored the other way.
 *
 * A buffer is legal when allocatedBytes is at least TWK_TRAV_BUF_MIN_SIZE
 * and a multiple of 8.  The traversals that fill a buffer set its usedBytes
 * to 0 first; the reply fills it with whole reports and answers whether the
 * traversal is complete (false: call TwkMoreTraversal for the rest).
 *
 * Failures are reported as the other calls report them (twk_object.h): the
 * error goes into the session's record, the error jump is taken when one is
 * pushed, else the failure value below is answered.  Since the failure value
 * of TwkMoreTraversal (true) is also a normal answer, and the perform
 * traversals send a buffer without testing it, a caller tells failure from
 * success by the error record (TwkErr), not by the answer. */
#ifndef TWK_TRAVERSAL_H
#define TWK_TRAVERSAL_H

#include <stdint.h>

#include "twk_export.h"
#include "twk_obj_rep.h"
#include "twk_object.h"
#include "twk_oop_type.h"
#include "twk_trav_buf.h"

TWK_EXTERN_C_BEGIN

/* Request 119 from the roots down to level.  Null or illegal buffer: error
 * 2217, nothing sent, false. */
TWK_EXPORT BoolType TwkTraverseObjs(const OopType *roots, int32_t count, TwkTravBufType *buffer,
                                    int32_t level);
TWK_EXPORT BoolType TwkClampedTraverseObjs(OopType clampSpec, const OopType *roots, int32_t count,
                                           TwkTravBufType *buffer, int32_t level);
/* As TwkClampedTraverseObjs with the caller's record (args->travBuff must
 * be legal).  isRestart becomes 0. */
TWK_EXPORT BoolType TwkClampedTrav(const OopType *roots, int32_t count,
                                   TwkClampedTravArgsSType *args);
/* Request 38: the next part of the last traversal.  Failure value true: an
 * illegal buffer raises 2217 and answers true. */
TWK_EXPORT BoolType TwkMoreTraversal(TwkTravBufType *buffer);

/* Request 120: sends selector to receiver with the arguments, then
 * traverses from its answer (into args->resultOop).  The buffer is not
 * tested for legality; a null one raises 2217. */
TWK_EXPORT BoolType TwkPerformTrav(OopType receiver, const char *selector, const OopType *arguments,
                                   int32_t count, TwkClampedTravArgsSType *args);
TWK_EXPORT BoolType TwkPerformTrav_(OopType receiver, const char *selector,
                                    const OopType *arguments, int32_t count,
                                    TwkClampedTravArgsSType *args, uint16_t environmentId);
TWK_EXPORT BoolType TwkPerformTraverse(OopType receiver, const char *selector,
                                       const OopType *arguments, int32_t count,
                                       TwkTravBufType *buffer, int32_t level);
TWK_EXPORT BoolType TwkPerformTraverse_(OopType receiver, const char *selector,
                                        const OopType *arguments, int32_t count,
                                        TwkTravBufType *buffer, int32_t level,
                                        uint16_t environmentId);

/* Request 79: stores the buffer's reports.  Flag 0x10: the buffer may be
 * compressed (and byte-reversed in place for a peer of the other order). */
TWK_EXPORT void TwkStoreTrav(TwkTravBufType *buffer, int32_t flags);
/* Request 132: stores args->storeBuffer, then executes; answers the
 * execution's result (OOP_NIL on failure). */
TWK_EXPORT OopType TwkStoreTravDo_(TwkStoreTravDoArgsSType *args);
/* Request 166: as TwkStoreTravDo_, then traverses from the result into
 * trav->travBuff. */
TWK_EXPORT BoolType TwkStoreTravDoTrav_(TwkStoreTravDoArgsSType *args,
                                        TwkClampedTravArgsSType *trav);
/* Request 172: as TwkStoreTravDoTrav_, with two lists of objects sent first. */
TWK_EXPORT BoolType TwkStoreTravDoTravRefs_(const OopType *first, int32_t firstCount,
                                            const OopType *second, int32_t secondCount,
                                            TwkStoreTravDoArgsSType *args,
                                            TwkClampedTravArgsSType *trav);

/* The report of obj among the buffer's used reports, or NULL after error
 * 2215.  Sends nothing. */
TWK_EXPORT TwkObjRepHdrSType *TwkFindObjRep(TwkTravBufType *buffer, OopType obj);
/* The report's size: header plus value buffer, not rounded up. */
TWK_EXPORT int64_t TwkObjRepSize_(const TwkObjRepHdrSType *report);

TWK_EXTERN_C_END

#endif
