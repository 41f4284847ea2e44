// Export of the error report printer.
#include <cinttypes>
#include <cstdio>

#include "err_msg.h"
#include "twk_error.h"

namespace {

// Stands in for a missing object printer: most records (all the client
// library's own) have no object argument at all, and a caller that has no
// way to display one still wants the report; the id is what the interpreter
// prints for an argument while it handles an error.
void printObjectId(TwkErrPrintTextFn printText, OopType obj) {
  char id[24];
  snprintf(id, sizeof id, "%" PRIu64, static_cast<uint64_t>(obj));
  printText(id);
}

}  // namespace

int TwkErrMsgWriteError(TwkErrPrintTextFn printText, TwkErrPrintObjFn printObj,
                        const TwkErrorSType *err, int index, int full, int count) {
  // Nothing to print, or nothing to print it with: no argument printed.
  if (printText == nullptr || err == nullptr) return 0;
  if (printObj == nullptr) printObj = printObjectId;
  return ErrMsgWriteError(printText, printObj, err, index, full, count);
}
