// The error record on the wire: the items of a TwkErrorSType in the order in
// which the session process sends them after an error header and the client
// sends them with a user action's error.  Pure: works on bytes only.
#ifndef TW_PLX_ERROR_CODEC_H
#define TW_PLX_ERROR_CODEC_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "twk_error.h"

// Appends the items of err: category OOP, exception OOP, number INT, context
// OOP, fatal BOOL, the argCount arguments as OOP_ARRAY, message and reason as
// BYTE_ARRAY of their text without terminator (EMPTY_ARRAY when empty).
// Alignment packets are placed as the client's writers place them, for an
// output buffer in which out->front() lies at position baseOffset.
// Presets every field of a record but the category, which the reader has
// already read: nil objects, no number, no arguments (all OOP_ILLEGAL), empty
// texts.
void PlxPresetErrorRecord(TwkErrorSType *err);

void PlxEncodeErrorRecord(std::vector<uint8_t> *out, uint64_t baseOffset, bool swap,
                          const TwkErrorSType &err);

enum : int { PLX_DECODE_DONE = 0, PLX_DECODE_INCOMPLETE = 1 };

// Decodes an error record from the items at data (the bytes after the error
// header).  Alignment packets and signal bytes between items are skipped; the
// array and traversal headers in data are normalised in place.  The record is
// preset (exception and context nil, number 0, no arguments, not fatal, empty
// texts) and keeps at most 10 arguments and 1,024 bytes of each text (a
// compressed text keeps its first 1,024 bytes too).
// Answers PLX_DECODE_DONE with *consumed the bytes used, or
// PLX_DECODE_INCOMPLETE when data ends before the record does (decode again
// once more bytes are there).  Throws PlxException on a protocol error: 2231
// a packet that is not an argument item, 2233 an item of the wrong kind,
// 2239 a chunk of size 0, 2166 a compressed chunk that does not decode or
// fit, 5007 a category of 1 or an error header inside the record.
int PlxDecodeErrorRecord(uint8_t *data, size_t len, bool swap, TwkErrorSType *err,
                         size_t *consumed);

// What a decode found besides the record.
struct PlxErrorDecode {
  size_t consumed;               // bytes used (PLX_DECODE_DONE only)
  std::vector<uint8_t> signals;  // signal bytes skipped between its items
  std::vector<size_t> itemEnds;  // where each item ends, from data (for the trace)
};
// The decoder that the transport's readers run on their input: as above;
// with withCategory false the category has been read already (the optional
// record of a reply) and is left as it is.
int PlxDecodeErrorItems(uint8_t *data, size_t len, bool swap, bool withCategory, TwkErrorSType *err,
                        PlxErrorDecode *out);

#endif
