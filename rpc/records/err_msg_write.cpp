// The error report: the fixed layout in which applications and the
// interpreter print an error record.
#include "err_msg.h"

#include <cinttypes>
#include <cstdio>

#include "err_num.h"

namespace {

constexpr size_t kReportLineSize = 2048;

}  // namespace

int ErrMsgWriteError(TwkErrPrintTextFn printText, TwkErrPrintObjFn printObj,
                     const TwkErrorSType *err, int index, int full, int count) {
  char line[kReportLineSize];

  printText("-----------------------------------------------------\n");

  char title[64];
  if (count < 2) {
    snprintf(title, sizeof title, "Tarnwell: Error");
  } else {
    snprintf(title, sizeof title, "Tarnwell: Error %d of %d", index, count);
  }
  snprintf(line, sizeof line, "%-24s%s", title, err->fatal ? "Fatal" : "Nonfatal");
  printText(line);
  printText("\n");

  printText(err->message);
  printText("\n");

  const char *categoryName = "User";
  if (err->category == TWK_ERR_CATEGORY_CLIENT) {
    categoryName = err->number == TWK_ERR_INTERNAL_FATAL ? "Internal Fatal" : "Tarnwell";
  }
  // The detail line: the part up to the reason is padded to 24 characters so
  // that the argument count lines up for short reasons.
  char detail[kReportLineSize];
  if (full) {
    snprintf(detail, sizeof detail, "Error Category: %" PRIu64 " [%s] Number: %d %s", err->category,
             categoryName, err->number, err->reason);
  } else {
    snprintf(detail, sizeof detail, "Error Category: [%s] Number: %d %s", categoryName, err->number,
             err->reason);
  }
  int used = snprintf(line, sizeof line, "%-24s Arg Count: %d", detail, err->argCount);
  if (full && used >= 0 && static_cast<size_t>(used) < sizeof line) {
    snprintf(line + used, sizeof line - used, " Context : %" PRIu64 " exception : %" PRIu64,
             err->context, err->exceptionObj);
  }
  printText(line);
  printText("\n");

  int shown = err->argCount < TWK_MAX_ERROR_ARGS ? err->argCount : TWK_MAX_ERROR_ARGS;
  if (shown < 0) shown = 0;
  for (int i = 0; i < shown; i++) {
    char label[32];
    snprintf(label, sizeof label, "Arg %d: ", i + 1);
    printText(label);
    printObj(printText, err->args[i]);
    printText("\n");
  }
  return shown;
}
