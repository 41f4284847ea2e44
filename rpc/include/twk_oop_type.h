/* The 64-bit object reference that every record of the interface carries,
 * and the two references that the error record and the wire rely on. */
#ifndef TWK_OOP_TYPE_H
#define TWK_OOP_TYPE_H

#include <stdint.h>

typedef uint64_t OopType;

#ifndef OOP_ILLEGAL
#define OOP_ILLEGAL ((OopType)1)
#endif
#ifndef OOP_NIL
#define OOP_NIL ((OopType)0x14)
#endif

#endif
