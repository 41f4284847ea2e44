// Clearing an error record and filling it as a client-made error.
#include "err_msg.h"

#include <cstring>

#include "utl_string.h"

void TwkErrorRecordClear(TwkErrorSType *err) {
  err->category = OOP_NIL;
  err->context = OOP_NIL;
  err->exceptionObj = OOP_NIL;
  for (OopType &arg : err->args) arg = OOP_ILLEGAL;
  err->number = 0;
  err->argCount = 0;
  err->fatal = 0;
  err->message[0] = '\0';
  err->reason[0] = '\0';
}

void TwkErrorRecordFillClient(TwkErrorSType *err, int number, const char *text) {
  TwkErrorRecordClear(err);
  err->category = TWK_ERR_CATEGORY_CLIENT;
  err->number = number;
  err->fatal = TwkErrorIsFatalNumber(number) ? 1 : 0;

  const char *tableText = ErrMsgTextOf(number);
  const bool hasText = text != nullptr && text[0] != '\0';
  if (!hasText) {
    UtlStrlcpy(err->message, tableText != nullptr ? tableText : ERR_MSG_UNKNOWN_TEXT,
               sizeof err->message);
    return;
  }
  // The table text is followed directly by the caller's text; no separator,
  // because texts meant to be continued end in their own colon or blank.
  err->message[0] = '\0';
  if (tableText != nullptr) UtlStrlcpy(err->message, tableText, sizeof err->message);
  UtlStrlcat(err->message, text, sizeof err->message);
}
