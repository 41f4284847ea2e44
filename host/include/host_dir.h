// Directories, deletion and directory listings.
//
// Names are expanded first (HostExpandFileName).  Error numbers are a
// Windows system error plus 20000; every error out parameter may be null.
// Wildcards are '*' (any run of characters) and '?' (one character), and
// only in the last component of a name; no other character is special.
#ifndef TW_HOST_DIR_H
#define TW_HOST_DIR_H

#include <cstddef>

// Each answers 1, or 0 with *err set.
int HostMkdir(const char *name, int *err);
int HostMkdirW(const wchar_t *name, int *err);
// With the permission bits of mode (the process's umask applies, as it does
// to every new file).
int HostMkdirMode(const char *name, unsigned mode, int *err);
int HostMkdirModeW(const wchar_t *name, unsigned mode, int *err);
int HostRmdir(const char *name, int *err);  // the directory must be empty
int HostRmdirW(const wchar_t *name, int *err);
// Deletes one file.  A name with '*' or '?' is refused with 20087 (invalid
// parameter) and nothing is deleted.
int HostDeleteFile(const char *name, int *err);
int HostDeleteFileW(const wchar_t *name, int *err);

// Deletes one file, or with wildcards every entry that matches and is not a
// directory (a symbolic link is removed, never its target), without asking.
// The name never reaches a command shell.  Answers 1 when the file was
// deleted, or when something matched and every match was deleted; else 0.
int HostRemoveFile(const char *name);

// Called once per entry: the directory (no trailing separator; empty for the
// root, so that dir + sep + entry always names the entry), the entry's name,
// the separator text "/" and the user data.
using HostDirEntryFn = void (*)(const char *dir, const char *entry, const char *sep, void *user);
using HostDirEntryFnW = void (*)(const wchar_t *dir, const wchar_t *entry, const wchar_t *sep,
                                 void *user);

// Lists a directory, or with wildcards in the last component the entries of
// its directory that match; "." and ".." are listed when they match (always
// for a directory listed whole).  Answers 1, also for an empty name and for a
// directory that cannot be read (no call is made then).
int HostForEachDirEntry(const char *name, HostDirEntryFn fn, void *user);
// The same with wide texts; answers 0 when the pattern would exceed 2,047
// characters.
int HostForEachDirEntryW(const wchar_t *name, HostDirEntryFnW fn, void *user);

#endif
