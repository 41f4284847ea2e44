// The fatal path: internal inconsistencies and gross misuse end the process.
// The notice ("Fatal Internal Tarnwell Error") goes to standard error, then the
// process aborts.
#ifndef TW_HOST_FATAL_H
#define TW_HOST_FATAL_H

[[noreturn]] void HostCallDebuggerMsg(const char *message);
[[noreturn]] void HostCallDebuggerMsg_fl(const char *message, const char *file, int line);
void HostGuarantee(bool condition, const char *file, int line);

#define HOST_GUARANTEE(cond) HostGuarantee(static_cast<bool>(cond), __FILE__, __LINE__)

#endif
