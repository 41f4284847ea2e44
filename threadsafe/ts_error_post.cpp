// How this layer writes an error into a caller's record.
#include "ts_session.h"
#include "utl_string.h"

namespace {

bool mayPost(const TwkErrorSType *err, TsGuard guard) {
  switch (guard) {
    case TsGuard::ifEmpty:
      return err->number == 0;
    case TsGuard::ifBelow4000:
      return err->number < 4000;
    case TsGuard::ifNotFatal:
      return err->fatal == 0;
  }
  return false;
}

}  // namespace

void tsPostError(TwkErrorSType *err, int number, const char *message, TsGuard guard) {
  if (err == nullptr || !mayPost(err, guard)) return;
  err->number = number;
  err->category = TWK_ERR_CATEGORY_CLIENT;
  UtlStrlcpy(err->message, message != nullptr ? message : "", TWK_ERR_STR_SIZE);
  // The guard exists to keep a fatal error; only numbers 4000 to 4999 are
  // fatal, so a posted 2208 (no memory for a session) leaves the record
  // open to a later error.
  if (guard == TsGuard::ifNotFatal && number >= 4000 && number <= 4999) err->fatal = 1;
}
