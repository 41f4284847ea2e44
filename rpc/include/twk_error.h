/* The error record of both client interfaces, and the printer of the error
 * report.  Plain C: a C program includes this header as it stands. */
#ifndef TWK_ERROR_H
#define TWK_ERROR_H

#include <stdint.h>

#include "twk_export.h"
#include "twk_oop_type.h"

/* Arguments an error record keeps, and the size of its two texts (1,024
 * characters and a terminator). */
#define TWK_MAX_ERROR_ARGS 10
#define TWK_ERR_STR_SIZE 1025

/* The category of every error that the client libraries make themselves. */
#define TWK_ERR_CATEGORY_CLIENT ((OopType)231169)

/* An error record.  A record whose category is OOP_NIL holds no error,
 * whatever its other fields say.  Entries of args beyond argCount hold
 * OOP_ILLEGAL. */
typedef struct TwkErrorSType {
  OopType category;
  OopType context;
  OopType exceptionObj;
  OopType args[TWK_MAX_ERROR_ARGS];
  int32_t number;
  int32_t argCount;
  uint8_t fatal;
  char message[TWK_ERR_STR_SIZE];
  char reason[TWK_ERR_STR_SIZE];
} TwkErrorSType;

/* The two printers of an error report: one writes a text as it stands, the
 * other writes an object (it is given the text printer to write with). */
typedef void (*TwkErrPrintTextFn)(const char *text);
typedef void (*TwkErrPrintObjFn)(TwkErrPrintTextFn printText, OopType obj);

TWK_EXTERN_C_BEGIN

/* Prints the error report of err (error index of count; full adds the
 * category, context and exception numbers) and answers the number of
 * argument lines printed (at most TWK_MAX_ERROR_ARGS).  Without printObj
 * each argument prints as its object id; without printText or err nothing
 * is printed and 0 answered. */
TWK_EXPORT int TwkErrMsgWriteError(TwkErrPrintTextFn printText, TwkErrPrintObjFn printObj,
                                   const TwkErrorSType *err, int index, int full, int count);

TWK_EXTERN_C_END

#endif
