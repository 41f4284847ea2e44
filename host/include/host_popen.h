// The standard output of a shell command, for the host facts that only a
// command can tell.
#ifndef TW_HOST_POPEN_H
#define TW_HOST_POPEN_H

#include <cstddef>

// Runs command through the shell (/bin/sh -c), collects at most size - 1
// bytes of its standard output into out and cuts trailing white space.
// Answers out, or null when the command cannot be started (or size is 0).
// The command is run as it stands: never build it from outside input.
char *HostPopenRead(const char *command, char *out, size_t size);

#endif
