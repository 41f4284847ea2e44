// What the next command's result or error must be (EXPECTVALUE,
// EXPECTERROR, EXPECTBUG) and the check of every command's outcome.
#ifndef TW_VT_EXPECT_H
#define TW_VT_EXPECT_H

#include <string>

#include "twk_error.h"

void VtExpectCommand(int code);  // EXPECTVALUE 23, EXPECTERROR 24, EXPECTBUG 116

// The check of a command's result: accepted or not, the message to show
// ("ERROR: ..." or "BUG EXPECTED: ..."), and whether the warning echo is
// due.  Resets the expectations; the caller counts a rejection.
bool VtCheckResult(OopType result, std::string *message, bool *warningEcho);
// The same for a command that failed with a library error.
bool VtCheckError(const TwkErrorSType &e, std::string *message, bool *warningEcho);
void VtResetExpectations();

// With standard input and output on a terminal and the echo on: "Vantor
// pausing after <what>, ..." and a line read from the terminal (an
// interrupt there unwinds as an interrupt).  Answers the line's length.
int VtPause(const char *what, bool askToQuit);

#endif
