/* The public error header compiled as C: a C program can declare, fill and
 * print error records. */
#include <stddef.h>
#include <string.h>

#include "twk_error.h"
#include "twk_obj_rep.h"

size_t twkErrorSizeFromC(void) {
  return sizeof(TwkErrorSType);
}
size_t twkErrorMessageOffsetFromC(void) {
  return offsetof(TwkErrorSType, message);
}
size_t twkErrorFatalOffsetFromC(void) {
  return offsetof(TwkErrorSType, fatal);
}
size_t twkObjRepHdrSizeFromC(void) {
  return sizeof(TwkObjRepHdrSType);
}

static char gCText[4096];

static void cPrintText(const char *text) {
  strncat(gCText, text, sizeof gCText - strlen(gCText) - 1);
}
static void cPrintObj(TwkErrPrintTextFn printText, OopType obj) {
  printText(obj == OOP_NIL ? "nil" : "obj");
}

const char *twkErrorReportFromC(void) {
  TwkErrorSType err;
  memset(&err, 0, sizeof err);
  err.category = TWK_ERR_CATEGORY_CLIENT;
  err.number = 2710;
  err.argCount = 1;
  err.args[0] = OOP_NIL;
  strcpy(err.message, "from C");
  gCText[0] = '\0';
  TwkErrMsgWriteError(cPrintText, cPrintObj, &err, 1, 0, 1);
  return gCText;
}
