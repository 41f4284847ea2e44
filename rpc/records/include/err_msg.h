// Error numbers, their message texts, the error report and the rules by which
// the client libraries fill an error record themselves.  Session-free: both
// client libraries link it.
#ifndef TW_ERR_MSG_H
#define TW_ERR_MSG_H

#include <cstddef>

#include "twk_error.h"

// The text of a number without a table text, when no caller text replaces it.
constexpr const char *ERR_MSG_UNKNOWN_TEXT = "Unknown error number; no message available.";

// The table text of number, or nullptr when the table has none.
const char *ErrMsgTextOf(int number);

// For the client category copies the number's text (ERR_MSG_UNKNOWN_TEXT when
// it has none); for any other category "errmsg.userErrTxt".  At most size - 1
// characters and a terminator; size 0 copies nothing.
void ErrMsgCopyText(OopType category, int number, char *dest, size_t size);

// The error report; see TwkErrMsgWriteError.
int ErrMsgWriteError(TwkErrPrintTextFn printText, TwkErrPrintObjFn printObj,
                     const TwkErrorSType *err, int index, int full, int count);

// Empties the record: category, context and exception nil, number 0, no
// arguments (all OOP_ILLEGAL), not fatal, empty texts.
void TwkErrorRecordClear(TwkErrorSType *err);

// Makes err a client-made error: client category, context and exception nil,
// no arguments, empty reason, fatal exactly for 4000..4999.  The message is
// the table text followed directly by text, or only the one that exists, or
// ERR_MSG_UNKNOWN_TEXT when neither does; cut at 1,024 characters.
void TwkErrorRecordFillClient(TwkErrorSType *err, int number, const char *text);

// Whether number lies in the fatal range (the session ends with it).
inline bool TwkErrorIsFatalNumber(int number) {
  return number >= 4000 && number <= 4999;
}

#endif
