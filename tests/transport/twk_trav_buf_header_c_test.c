/* The traversal-buffer header compiled as C: a C program can declare the
 * argument records and reach a buffer's reports. */
#include <stddef.h>

#include "twk_trav_buf.h"

size_t twkTravBufBodyOffsetFromC(void) {
  return offsetof(TwkTravBufType, body);
}
size_t twkClampedArgsSizeFromC(void) {
  return sizeof(TwkClampedTravArgsSType);
}
size_t twkStoreArgsStoreBufferOffsetFromC(void) {
  return offsetof(TwkStoreTravDoArgsSType, storeBuffer);
}
size_t twkStoreArgsSizeFromC(void) {
  return sizeof(TwkStoreTravDoArgsSType);
}
int twkStoreArgsDefaultsFromC(void) {
  TwkClampedTravArgsSType c = {OOP_NIL, OOP_NIL, NULL, 0, 0, 1};
  TwkStoreTravDoArgsSType s = {0};
  s.kind = TWK_STDO_TWO_OBJECTS;
  return c.isRestart + s.kind;
}
