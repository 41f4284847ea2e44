// The execution and transaction commands.
#ifndef TW_VT_RUN_H
#define TW_VT_RUN_H

#include <string>

#include "twk_error.h"

// The text block as a String of the session process, appended in pieces
// of at most 64,997 bytes (TwkAppendBytes).
OopType VtReadTextBlockObject(int code, char terminator);
// A new String of the session holding text, appended in pieces.
OopType VtStringFromText(const std::string &text);

void VtDoitCommand();
void VtNbRunCommand();
void VtNbResultCommand();
void VtSendCommand(int code);  // SEND 79, SENDENV 80
void VtRunBlockCommand();
void VtAbortCommand();
void VtBeginCommand();
void VtCommitCommand();

// Error 6021: the debugger released the process of the failed command.
bool VtIsDebuggerRelease(const TwkErrorSType &e);
void VtContinueReleasedProcess(const TwkErrorSType &released);

#endif
