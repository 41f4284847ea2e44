/* Client data of a session, and OOP maps: hash tables keyed by object
 * references with one machine word of value per entry.
 *
 * Neither is locked: like the session table, they serve one thread at a
 * time. */
#ifndef TWK_OOP_MAP_H
#define TWK_OOP_MAP_H

#include <stdint.h>

#include "twk_export.h"
#include "twk_oop_type.h"

typedef struct TwkOopMap TwkOopMap;
typedef struct TwkOopMapEntry TwkOopMapEntry;

/* Called for each entry by TwkOopMapForeach; 0 stops the walk.  It may
 * delete the entry it is given. */
typedef int (*TwkOopMapForeachFn)(TwkOopMapEntry *entry, void *first, void *second);

TWK_EXTERN_C_BEGIN

/* Attaches data to a session in use (1 <= sessionId <= the highest id).
 * With owns set the session frees it (free()) when it is released, or when
 * other data replaces it.  Answers 0 for any other id. */
TWK_EXPORT int TwkStoreClientData(int32_t sessionId, void *data, int owns);
/* The session's data; NULL for an id outside 1 to the highest id. */
TWK_EXPORT void *TwkGetClientData(int32_t sessionId);

/* A new empty map, or NULL when memory runs out. */
TWK_EXPORT TwkOopMap *TwkOopMapCreate(void);
/* Frees the map and its entries; NULL is ignored. */
TWK_EXPORT void TwkOopMapDestroy(TwkOopMap *map);
/* The entry of key, made with value when it is new (an entry that exists
 * keeps its value); *isNew, when given, says which.  NULL for a NULL map. */
TWK_EXPORT TwkOopMapEntry *TwkOopMapEntryAdd(TwkOopMap *map, OopType key, intptr_t value,
                                             int32_t *isNew);
/* The entry of key, or NULL. */
TWK_EXPORT TwkOopMapEntry *TwkOopMapEntryFind(TwkOopMap *map, OopType key);
/* Removes and frees the entry; NULL is ignored. */
TWK_EXPORT void TwkOopMapEntryDelete(TwkOopMapEntry *entry);
/* The entry's key (OOP_ILLEGAL for NULL) and value (0 for NULL). */
TWK_EXPORT OopType TwkOopMapEntryGetOop(const TwkOopMapEntry *entry);
TWK_EXPORT intptr_t TwkOopMapEntryGetValue(const TwkOopMapEntry *entry);
TWK_EXPORT void TwkOopMapEntrySetValue(TwkOopMapEntry *entry, intptr_t value);
/* Calls fn(entry, first, second) for every entry until one answers 0;
 * answers 0 then, else 1.  0 for a NULL map or function. */
TWK_EXPORT int TwkOopMapForeach(TwkOopMap *map, TwkOopMapForeachFn fn, void *first, void *second);

TWK_EXTERN_C_END

#endif
