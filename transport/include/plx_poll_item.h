// Polling for whole reply items: the non-blocking calls read a stage of a
// reply only when every byte of its items is buffered, so that the readers
// that follow never wait for the session process.
#ifndef TW_PLX_POLL_ITEM_H
#define TW_PLX_POLL_ITEM_H

#include <cstddef>

#include "plx_session.h"

// Answers 1 when the next item of the reply is buffered whole: a scalar or
// result packet, a traversal buffer with all of its body, or an array with
// every one of its chunks up to its total.  Otherwise reads what the
// connection holds now and waits up to timeoutMs for more (0: never
// waits), answering 0 when the item is still incomplete.  Error packets
// before the item are handled as PlxPollForPacket handles them.  The input
// buffer grows with what arrives, up to 2 GB.
int PlxPollForItem(PlxSession *s, int timeoutMs);

// As PlxPollForItem for the next count items (at most 16).  offsets[i]
// receives the offset from inputPtr of item i's first packet, valid until
// the input is next read or consumed.  Anything that is not an item (an
// error packet, a packet a reader would refuse) ends the walk as if the
// items were complete: their reader then raises.
int PlxPollForItems(PlxSession *s, int count, int timeoutMs, size_t *offsets);

#endif
