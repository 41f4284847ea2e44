/* The host services of the library, for applications and the interpreter:
 * files, time, the environment, processes, the terminal, allocation, the
 * version banner and the fatal path, the same functions the library itself
 * uses.  File names given here are expanded as the library expands them
 * (environment references, '\' as '/', relative to the current directory).
 *
 * Sizes, positions, offsets and times are 64-bit on every build.
 *
 * TwkMalloc, TwkTimeStampMsStr, TwkHostCallDebuggerMsg, TwkHostFtime and
 * TwkHostMilliSleep are exported by the thread-safe library as well; the
 * rest by the classic library only. */
#ifndef TWK_HOST_SERVICES_H
#define TWK_HOST_SERVICES_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include "twk_export.h"
#include "twk_host_shared.h"
#include "twk_object.h" /* BoolType */

/* The 64-bit status record (struct stat64 of <sys/stat.h>). */
struct stat64;

typedef void (*TwkKbIntHandler)(int);
/* The help browser's line input and output (see TwkHelp). */
typedef char *(*TwkHelpPromptFn)(const char *prompt, char *buffer, int size);
typedef void (*TwkHelpPrintFn)(const char *text);

TWK_EXTERN_C_BEGIN

/* ---- The fatal path and faults ---- */

TWK_EXPORT void TwkHostCallDebugger(void);
TWK_EXPORT void TwkHostCallDebuggerMsg_fl(const char *text, const char *file, int line);
/* Ends the process as TwkHostCallDebuggerMsg does when condition is 0. */
TWK_EXPORT void TwkHostGuarantee(int condition, const char *file, int line);
/* Installs the library's fault handler; answers the previous handler of
 * SIGSEGV (NULL for the default action). */
TWK_EXPORT void *TwkHostInstallFaultHandler(void);

/* ---- Processes, the terminal and exit ---- */

/* Turns keyboard interrupts on (handler called with SIGINT on the library's
 * interrupt thread) and answers the previous SIGINT handler. */
TWK_EXPORT TwkKbIntHandler TwkHostEnableKbInt(TwkKbIntHandler handler);
TWK_EXPORT void TwkHostInit(void);
/* 1 when command ran with status 0; an empty command starts the user's
 * shell. */
TWK_EXPORT int TwkHostSpawn(const char *command);
/* Writes prompt, reads one line from standard input without echo into
 * buffer (size bytes, without its newline).  flag is not read.  Answers 0. */
TWK_EXPORT int64_t TwkHostSilentGetLine(const char *prompt, char *buffer, size_t size, int flag);
/* The next character; -2 when a keyboard interrupt ended a terminal read,
 * -1 at end of input or on an error. */
TWK_EXPORT int TwkUnixIoFgetc_(FILE *stream);
/* 0 when a line was read into buffer; -2 and -1 as TwkUnixIoFgetc_. */
TWK_EXPORT int TwkUnixIoFgets_(char *buffer, int size, FILE *stream);
/* Runs the exit handlers and ends the process with status (flag only
 * identifies the caller); a call made while the process is ending answers
 * the number of calls before it. */
TWK_EXPORT int TwkUtlExit(int status, int flag);
/* Always 0: no termination request is ever recorded. */
TWK_EXPORT int TwkCheckSigTerm(void);
/* Do nothing; TwkUseRealUid answers 0. */
TWK_EXPORT void TwkUnixIoInterrupt(int flag);
TWK_EXPORT void TwkUseEffectiveUid(void);
TWK_EXPORT int TwkUseRealUid(void);

/* ---- File names and the environment ---- */

/* The expanded name in out; 0 with out emptied when it does not fit. */
TWK_EXPORT BoolType TwkHostExpandFileName(const char *name, char *out, size_t size);
/* 0 with out emptied when the variable is unset, empty or too long. */
TWK_EXPORT BoolType TwkHostGetEnv(const char *name, char *out, size_t size);
/* An empty value removes the variable. */
TWK_EXPORT BoolType TwkHostSetEnv(const char *name, const char *value);

/* ---- Time ---- */

TWK_EXPORT uint64_t TwkHostFtimeMicrosecs(void);
/* CPU time of the process in seconds. */
TWK_EXPORT double TwkHostGetCpuTime(void);
/* Wall-clock seconds, rounded to the nearest second. */
TWK_EXPORT int64_t TwkHostTime(void);
TWK_EXPORT void TwkHostSleep(int64_t seconds);
/* At least 1 ms for any positive count. */
TWK_EXPORT void TwkHostNanoSleep(int64_t nanoseconds);
/* seconds in the library's date format, in buffer (at least 99 bytes). */
TWK_EXPORT char *TwkUtlCtime(int64_t seconds, char *buffer);

/* ---- Files ---- */

/* A new temporary file "twtmp<unique>.tmp", created for the caller alone
 * (mode 0600) and open for writing; its name in name (size bytes).  prefix
 * is not read: the library's temporary files always carry its own prefix.
 * NULL (or -1) when no file can be made. */
TWK_EXPORT FILE *TwkHostOpenTempFile(char *name, const char *prefix, size_t size);
TWK_EXPORT int TwkHostOpenTempFile_(char *name, const char *prefix, size_t size);
/* Reads until n bytes have come or the end: the count read, or -1. */
TWK_EXPORT int64_t TwkHostReadFile_(int fd, void *buffer, int64_t n);
/* Writes all n bytes: n, or -1. */
TWK_EXPORT int64_t TwkHostWriteFile_(int fd, const void *data, int64_t n);
/* True when fd is now at offset from the start. */
TWK_EXPORT BoolType TwkHostSeek(int fd, int64_t offset);
/* 1 when the file (or, with '*' or '?', every matching plain file) was
 * deleted. */
TWK_EXPORT int TwkHostRemoveFile(const char *name);
/* The stream's position (-1 on failure, also without a stream), also stored
 * in *position. */
TWK_EXPORT int64_t TwkHostftell(FILE *stream, int64_t *position);
/* fseek to *offset from the start: 0, or -1 (also without an offset). */
TWK_EXPORT int TwkHostfseek(FILE *stream, const int32_t *offset);
/* 1 with *record filled, or 0 with the reason in errorText (size bytes). */
TWK_EXPORT int TwkUnixIoStat(const char *name, struct stat64 *record, char *errorText, size_t size);
/* fopen of the expanded name; NULL with the reason in errorText. */
TWK_EXPORT FILE *TwkUtlOpenFile(const char *name, const char *mode, char *errorText, size_t size);
TWK_EXPORT BoolType TwkPathIsDirectory(const char *name);

/* ---- Memory and texts ---- */

/* Never NULL: when memory runs out the process ends with status 3 after a
 * line on standard error naming the size and the tag. */
TWK_EXPORT void *TwkUtlMalloc(size_t size, const char *tag); /* tag not used */
TWK_EXPORT void *TwkUtlMalloc_(size_t size, const char *tag, int line);
TWK_EXPORT void *TwkRealloc(void *block, size_t size, int line, const char *tag);
/* 0 when equal ignoring ASCII case, -1 when a is a proper prefix of b, else 1. */
TWK_EXPORT int TwkUtlPartialStrCmp(const char *a, const char *b);
/* TwkUtlPartialStrCmp over the upper-case table (bytes from 0x80 compared as
 * they are); *matched receives the length of a when it is a proper prefix
 * (answer -1), the length + 1 when equal (0), else 0 (answer 1, also when
 * either text is empty). */
TWK_EXPORT int TwkUtlPartialStrCmp_(const char *a, const char *b, size_t *matched);
/* -1, 0 or 1, ignoring case. */
TWK_EXPORT int TwkHostStrCmpi(const char *a, const char *b);
/* The upper-case table: a-z and 0xE0-0xFE (but 0xF7) map to their upper
 * case; values outside 0-255 are answered unchanged. */
TWK_EXPORT int TwkUtlToUpper(int c);

/* ---- The executable, the banner and help ---- */

/* Records the executable's directory (argument not read).  Both names are
 * one function. */
TWK_EXPORT void TwkUtlSetExeDir(const char *unused);
TWK_EXPORT void TwkInitExeName(const char *unused);
TWK_EXPORT void TwkVerBanner(FILE *stream, const char *program, const char *description);
TWK_EXPORT void TwkVerBannerP(FILE *stream, const char *program, const char *description,
                              int unused, int legalNotice);
TWK_EXPORT void TwkVerDashVPrint(FILE *stream, const char *program);
TWK_EXPORT void TwkVerEndEdge(FILE *stream);
/* The help browser over dirOrPath (followed by fileName when given),
 * starting at topicWords.  1 after the dialogue, 0 when the file cannot be
 * opened. */
TWK_EXPORT int TwkHelp(const char *dirOrPath, const char *topicWords, TwkHelpPromptFn prompt,
                       TwkHelpPrintFn print, const char *fileName);

/* ---- Sockets ---- */

/* 1 when sock is readable, 0 when milliseconds passed first, -1 on error. */
TWK_EXPORT int TwkPollSocketForRead(int sock, int milliseconds);

TWK_EXTERN_C_END

#endif
