// Export of the error report printer.
#include "err_msg.h"
#include "twk_error.h"

int TwkErrMsgWriteError(TwkErrPrintTextFn printText, TwkErrPrintObjFn printObj,
                        const TwkErrorSType *err, int index, int full, int count) {
  // Nothing to print, or nothing to print it with: no argument printed.
  if (printText == nullptr || printObj == nullptr || err == nullptr) return 0;
  return ErrMsgWriteError(printText, printObj, err, index, full, count);
}
