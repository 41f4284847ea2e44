// Process end and the default logger's printer.
#ifndef TW_HOST_MISC_H
#define TW_HOST_MISC_H

// Ends the process at once through the runtime's exit().
[[noreturn]] void HostExit(int status);

// Writes text as it stands to standard output when toStdout, else standard error.
void HostPrintMsg(const char *text, int toStdout);

#endif
