// What the benchmarks that run the interpreter and the stand-in session
// program share: starting the stand-in in its own process, and one run of
// the interpreter over a script.
#ifndef TW_BENCH_PROGRAMS_H
#define TW_BENCH_PROGRAMS_H

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

// Starts the stand-in program at path with "--port-file <dir>/port" and
// then args, its standard output going to /dev/null and its standard error
// to the file errorOutput (kept when null), and waits for the port file (at
// most a minute).  Answers the child's pid and sets *port, or -1 when no
// port was read (the child then killed and reaped).
pid_t BenchStartStandIn(const char *path, const std::string &dir,
                        const std::vector<std::string> &args, const char *errorOutput, int *port);

// Starts the stand-in launcher and session program at path with
// "--port-file <a fresh temporary name>" and then args, pinned to the peer
// CPU of pair `pair` of the current placement (bench_placement.h); sets *child to its pid
// and answers its launcher's port, or 0 when none was written within eight
// seconds.
uint16_t BenchStartLauncherStandIn(const char *path, const std::vector<std::string> &args,
                                   pid_t *child, int pair = 0);

// Runs the interpreter at path quietly over script in dir (also its HOME),
// standard input and output on /dev/null; true when it exited with 0.
bool BenchRunVantor(const char *path, const std::string &dir, const char *script);

// Runs the program at path with args in dir (also its HOME), standard input
// and output on /dev/null; true when it exited with 0.
bool BenchRunProgram(const char *path, const std::string &dir,
                     const std::vector<std::string> &args);

#endif
