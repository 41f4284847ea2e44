// The text that a record of a given category and number is shown with.
#include "err_msg.h"

#include "utl_string.h"

void ErrMsgCopyText(OopType category, int number, char *dest, size_t size) {
  if (size == 0) return;
  const char *text;
  if (category == TWK_ERR_CATEGORY_CLIENT) {
    text = ErrMsgTextOf(number);
    if (text == nullptr) text = ERR_MSG_UNKNOWN_TEXT;
  } else {
    text = "errmsg.userErrTxt";
  }
  UtlStrlcpy(dest, text, size);
}
