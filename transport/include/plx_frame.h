// Examination of the packet at the front of received input: which kind it
// is, whether it is complete, and how long it is.  Pure: it works on the bytes
// given and touches no session; plx_session.h's framePacket applies it to the
// input buffer.
#ifndef TW_PLX_FRAME_H
#define TW_PLX_FRAME_H

#include <cstddef>
#include <cstdint>

struct PlxFrame {
  // The packet kind (0..19), or PLX_MSG_NOT_READY when the packet is not
  // complete yet (or error is set).
  int kind;
  // The argument kind of a PLX_MSG_CONTINUE packet, else 0.
  int argKind;
  // The packet's length when it is known: always for a complete packet, and
  // for an array or traversal buffer once its header is buffered.  An
  // OBJ_REPORTS packet counts as complete as soon as its header is buffered
  // (its reader takes the body as it comes), so its length may exceed avail.
  size_t length;
  // 0, or the protocol error that the input shows (2231 a packet kind above
  // 19 or a PAD_N length outside 2..7, 2233 an argument kind above 17), with
  // its text.
  int error;
  char text[96];
};

// Examines the packet at p, of which avail bytes are buffered.  The header of
// an array or OBJ_REPORTS packet is byte-reversed in place the first time it
// is seen with byte 2 != 1 (and byte 2 set to 1), so p must be writable;
// examining the same bytes again changes nothing.  Never reads p[avail] or
// beyond.
PlxFrame PlxExaminePacket(uint8_t *p, size_t avail);

#endif
