// The executable's directory, known once per process.  Unlocked like the
// loader's state: the first call is made before any other thread runs.
#ifndef TW_EXE_DIR_H
#define TW_EXE_DIR_H

// Records the executable's directory and name, once (argument not read).
void UtlSetExeDir(const char *unused);
// The executable's directory, or "" before UtlSetExeDir.
const char *UtlExeDir();

#endif
