// The default logger's printer.
#ifndef TW_HOST_PRINT_MSG_H
#define TW_HOST_PRINT_MSG_H

// Writes text as it stands to standard output when toStdout, else standard error.
void HostPrintMsg(const char *text, int toStdout);

#endif
