// Terminal tests and reads that notice keyboard interrupts.
//
// A Ctrl-C typed while a thread is blocked reading the terminal breaks the
// read (see host_kbint.h); the reads below then ask HostIsKbInt whether it
// was a keyboard interrupt and answer -2 when it was.
#ifndef TW_HOST_TERMINAL_H
#define TW_HOST_TERMINAL_H

#include <cstddef>
#include <cstdio>

// 1 when fd is a terminal (a pseudo-terminal included).  Otherwise 0 with
// errno 9 for a descriptor that is not open, else 22.
int HostIsatty(int fd);

// 1 when the character set of the locale that the environment names for
// characters (LC_ALL, else LC_CTYPE, else LANG) is UTF-8: what a terminal
// is taken to send and show.  0 otherwise, also for a locale that is not
// installed.  The process's own locale is left as it is.
int HostTerminalIsUtf8();

// The next character of stream; -2 when stream is a terminal, the read
// ended without a character and a keyboard interrupt is pending (it is taken);
// else -1 at end of input or on an error.  Whether stream is a terminal is
// decided before reading.  A terminal read broken by another signal is
// resumed.  The stream's end-of-file and error state is left as the read
// left it.
int HostFgetc(FILE *stream);

// Reads a line (fgets) into buf.  Answers 0 when a line was read, -2 and -1
// as HostFgetc.
int HostFgets(char *buf, int size, FILE *stream);

// Writes prompt as it stands to standard output and reads one line from
// standard input with echo off (when it is a terminal) and SIGINT ignored;
// then restores both and writes "\n".  buf receives the line without its
// newline (empty at end of input); the part of a line that does not fit is
// read and dropped.  Answers 0.
int HostSilentGetLine(const char *prompt, char *buf, size_t size);

#endif
