// Host start-up, process identity and running commands.
#ifndef TW_HOST_PROCESS_H
#define TW_HOST_PROCESS_H

// Host start-up, run by library initialisation: reads the kernel release
// (the process ends with status 1 when it cannot), registers HostShutdown as
// an exit handler and marks the host started.  Does nothing while started.
void HostInit();

// Clears the start-up mark, so that a later HostInit runs again.
void HostShutdown();

// true between HostInit and HostShutdown.
bool HostIsStarted();

// Stores the process id in *pid.  Answers 1.
int HostGetPid(int *pid);

// Runs command with /bin/sh -c and answers its exit status: the status it
// exited with, 128 plus the signal number when a signal ended it, or -1 when
// it could not be started.  The command text is handed to the shell as it
// stands: it is the caller's command, never to be built from outside input.
// Standard output and error are flushed first, so that what the program
// printed comes before the command's output.  A null command answers 1 when
// the shell can be run, else 0.
int HostSystem(const char *command);

// Answers 1 when the command's status is 0, else 0.  A non-empty command
// runs through HostSystem; an empty (or null) one starts the user's shell
// (SHELL, else /bin/sh) interactively, without a command shell reading
// SHELL's value.
int HostSpawn(const char *command);

#endif
