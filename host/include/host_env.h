// Environment variables.
//
// Wide texts are wchar_t texts; the process environment itself holds UTF-8,
// and the wide functions convert on the way in and out.
//
// None of these functions reports through a HostError: they answer 0 (or
// false) and leave an empty or unchanged output.
// Thread safety: the runtime's environment is the only shared state; setting
// a variable while another thread reads one is the caller's race to avoid.
#ifndef TW_HOST_ENV_H
#define TW_HOST_ENV_H

#include <cstddef>

// 1 with the value in buf, or 0 with buf emptied (when size > 0) when the
// variable is unset, empty, or too long to fit with its terminator.
// An unset TARNWELL (any letter case) is derived once asked for: the parent
// of the executable's directory, when that holds the subdirectories "bin"
// and "sys"; it is then set for the process (as TARNWELL) and answered.
int HostGetEnv(const char *name, char *buf, size_t size);

// The same for wide texts (size in characters), without the derivation.
int HostGetEnvW(const wchar_t *name, wchar_t *buf, size_t size);

// 1 when the variable exists with a non-empty value.
int HostEnvIsSet(const char *name);

// 1 on success, else 0 (errno ENOMEM when memory ran out).  With a value,
// sets name to value; an empty value removes the variable.  Without a
// value, name must hold "NAME=VALUE" (an empty VALUE removes NAME).  The
// runtime keeps its own copy: the caller's texts may be freed afterwards.
int HostSetEnv(const char *name, const char *value);
int HostSetEnvW(const wchar_t *name, const wchar_t *value);

// The value of TARNWELL_CHILD_LOG_<pid>, read once into a heap copy kept for
// the life of the process, or null when unset.  HostChildLogNameClear
// empties the cache once the log has been deleted; the name is then null
// for good.
const char *HostChildLogName();
void HostChildLogNameClear();

// true when "directory/name" is a directory.  A combined name of more than
// 256 characters answers false with errno set to ENAMETOOLONG.
bool HostSubdirExists(const char *directory, const char *name);

// Internal, exposed for tests: the parent of the executable's directory
// taken from exePath, when it holds "bin" and "sys"; sets TARNWELL to it and
// answers 1 with the value in buf (0 when it does not fit).
int HostDeriveTarnwell(const char *exePath, char *buf, size_t size);

#endif
