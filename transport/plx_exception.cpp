/*
 * Builds each exception's message in its fixed text buffer: the text, when given, is copied and
 * cut to fit, and a non-null extra is appended after ", ", also cut at the buffer's size.
 */
#include "plx_exception.h"

#include "utl_string.h"

PlxException::PlxException(int32_t number, const char *text) noexcept : number_(number) {
  text_[0] = '\0';
  if (text != nullptr) UtlStrlcpy(text_, text, sizeof text_);
}

PlxException::PlxException(int32_t number, const char *text, const char *extra) noexcept
    : PlxException(number, text) {
  if (extra != nullptr) {
    UtlStrlcat(text_, ", ", sizeof text_);
    UtlStrlcat(text_, extra, sizeof text_);
  }
}
