// Export of the error report printer.
#include "err_msg.h"
#include "twk_error.h"

int TwkErrMsgWriteError(TwkErrPrintTextFn printText, TwkErrPrintObjFn printObj,
                        const TwkErrorSType *err, int index, int full, int count) {
  return ErrMsgWriteError(printText, printObj, err, index, full, count);
}
