// The interpreter's routines that more than one of its files uses.
#ifndef TW_VT_TOOL_H
#define TW_VT_TOOL_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "twk_oop_type.h"

constexpr OopType VT_OOP_TRUE = 268;

// ---- output writer (vt_log_write.cpp)
// The caller holds Vt().outputLock.
void VtLogWrite(const char *text, size_t length, bool echo, bool flushNow, bool utf8,
                bool toStderr);
void VtLogWriteLocked(const char *text, size_t length, bool echo, bool flushNow, bool utf8,
                      bool toStderr);
void VtWrite(const std::string &text);
void VtWriteUtf8(const std::string &text);
void VtFlushInitBuffer(bool print);
void VtFlushAll();

// ---- output stack (vt_output.cpp)
void VtOutputCommand();
void VtSupPushOutput(const std::string &name, int mode);
void VtSupPopOutput();
void VtFlushOutputs(int depth);
void VtCloseAllFiles(bool keepInputs, bool keepOutputs);

// ---- input stack and lines (vt_input.cpp)
void VtInputCommand();
void VtSupPushInput(const std::string &name, FILE *opened);
void VtSupPopInput(bool quiet);
void VtPopAllInputs(bool quiet);
int VtReadCommandLine(bool skipBlank, std::string *line, int *lineNumber);
void VtPrompt();
bool VtReadPassword(const char *prompt, std::string *out);
bool VtScriptOnStack();
void VtSkipTextBlock(int code, char terminator);

// ---- what a secret leaves behind (vt_secret_wipe.cpp)
// Clears the vector registers and wipes the stack just below the caller,
// where finished calls left their bytes.  A line that carried a password
// lingers in the vector registers that copied it, and the dynamic linker's
// first call of a function saves them on the stack.
void VtWipeDeadStack();

// ---- text blocks (vt_text_block.cpp)
// Reads the block that follows a command up to the line that begins with
// terminator, echoing it; EXEC (17) takes its block from its own line up
// to a '%' when there is one.
std::string VtReadTextBlock(int code, char terminator);

// ---- display (vt_display_special.cpp)
// The text of a result that is shown without asking the session process
// (SmallInteger, true, false, nil); false for any other reference.
bool VtDisplaySpecial(OopType oop, std::string *out);

// ---- tokens (vt_tokens.cpp)
bool VtNextToken(bool required);
int64_t VtParseInteger(const std::string &word);
int VtNextInt32Arg();
bool VtNextOptionalInt(int *out);

// ---- errors (vt_errors.cpp)
[[noreturn]] void VtRaiseCommandError();
[[noreturn]] void VtRaiseInterrupt();
[[noreturn]] void VtCommandFailed(const std::string &message);
int VtPrintErrorLine(OopType result, const std::string &text);
void VtCountError();
void VtForceEcho(int kind);  // 0 warning, 1 error, 2 interrupt

// ---- result checking and the error log (vt_error_log.cpp)
void VtOpenErrorLog();
void VtCloseErrorLog();  // also switches checking off
void VtSetChecking(bool on, bool resultMode);
// Switches result checking on when TW_VANTOR_AUTO_RESULTCHECK exists.
void VtApplyAutoResultCheck();
bool VtInputIsTerminal();
// "vantor> time" and the local time, appended to a check message.
std::string VtCheckTimeStamp();
// The check message's line in the error log: where it appeared, then it.
void VtWriteErrorLogLine(const std::string &message);

// ---- IFERR table (vt_iferr.cpp)
void VtIfErrCommand(int code);  // IFERROR, IFERR, IFERR_LIST, IFERR_CLEAR
bool VtIfErrReplaying();
// After a counted error: arms the replay, or says that it is skipped.
void VtIfErrAfterCountedError();
void VtIfErrDisarm();
// An input push failed during replay: the replay ends and the command loop
// pops the input files (VtIfErrTakeStop answers and clears that mark).
void VtIfErrStopReplay();
bool VtIfErrTakeStop();
// The command loop's replay step: loads the next slot into the raw line
// and echoes it; false when no slot is due.
bool VtIfErrNextLine();

// ---- commands (vt_execute.cpp and the handlers)
void VtExecuteLine();
void VtTakeCommandText(int code);
void VtDispatchCommand(int code);
void VtHelpCommand();
void VtTimeCommand();
void VtShellCommand();
void VtEnvCommand(const char *name);
void VtSetCommand();
void VtDebugVellCommand();
void VtPauseForDebugCommand();
void VtVantorPauseForDebugCommand();
void VtVantorWaitForDebugCommand();
void VtLoadUaCommand();
void VtPollForSignalCommand();
// Before every login: sessions whose process has gone are forgotten.
void VtCheckStaleSessions();
// SET's password-kind, solo and certificate-path rows; false: not one of them.
bool VtSetLoginKindOption(const std::string &key, std::string (*value)(), void (*leaveX509)());
// SET JWTJSONFILENAME: with its file and key (vt_jwt_file.cpp).
void VtLoadJwtFile(const std::string &fileName, const std::string &key);
void VtLoginCommand();
void VtLogoutIfLoggedInCommand();
void VtExitCommand(int code);
void VtExitIfNoErrorCommand();
void VtErrorCountCommand();
void VtTwkTraceCommand();

// ---- leaving (vt_exit.cpp)
[[noreturn]] void VtLogoutAndExit(int64_t status, int line);
// The command loop's end after a third interrupt found the session not
// responding: status 2, without asking that session for anything.
[[noreturn]] void VtPanicExit();

// ---- start-up (vt_startup.cpp)
void VtEndInitFiles(bool printEnd);
void VtPushScriptFile();

// ---- interrupts (vt_interrupt.cpp)
void VtInterruptHandler(int signal);
void VtClearInterrupt();

#endif
