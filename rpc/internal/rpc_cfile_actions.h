// The 44 client file actions, as the session process calls them (every
// argument and the result an object reference).  They are declared at
// initialisation (ClientFilesDeclareActions) and run only inside the
// user-action runner.
#ifndef TW_RPC_CFILE_ACTIONS_H
#define TW_RPC_CFILE_ACTIONS_H

#include "twk_oop_type.h"

// Paths, the environment and the session (rpc_cfile_paths.cpp,
// rpc_cfile_session_actions.cpp).
OopType TwfRename(OopType x, OopType oldPath, OopType newPath);
OopType TwfUnlink(OopType x, OopType path);
OopType TwfModTime(OopType x, OopType path);
OopType TwfSize(OopType x, OopType path);
OopType TwfRmdir(OopType x, OopType path);
OopType TwfMkdir(OopType x, OopType path, OopType mode);
OopType TwfIsDir(OopType x, OopType path);
OopType TwfFileKind(OopType x, OopType path);
OopType TwfDirectory(OopType x, OopType path, OopType non7BitFlag);
OopType TwfExpandEnvVar(OopType x, OopType text, OopType kind);
OopType TwfSetEnvVar(OopType x, OopType name, OopType value);
OopType TwfVersionParam(OopType x, OopType number);
OopType TwfTwkLog(OopType x, OopType text);
OopType TwfTwkGetSocketBufSize(OopType x, OopType name);
OopType TwfTwkSetSocketBufSize(OopType x, OopType name, OopType size);
OopType TwfTestClientHandler(OopType x);

// Open files: opening, closing and state (rpc_cfile_open.cpp).
OopType TwfOpen(OopType file, OopType path, OopType mode, OopType compressed);
OopType TwfCreateStdFile(OopType file, OopType n);
OopType TwfClose(OopType file);
OopType TwfCloseAll(OopType x);
OopType TwfFinalizeAll(OopType x);
OopType TwfClientFinalize(OopType array);
OopType TwfIsOpen(OopType file);
OopType TwfIsCompressed(OopType file);
OopType TwfGetFileDesc(OopType file);
OopType TwfAtEnd(OopType file);
OopType TwfPosition(OopType file);
OopType TwfSeek(OopType file, OopType offset, OopType whence);
OopType TwfFlush(OopType file);
OopType TwfSync(OopType file);
OopType TwfErrorCode(OopType file);
OopType TwfErrorString(OopType file);
OopType TwfClassError(OopType x, OopType text);
OopType TwfAllValidFileModes(OopType x, OopType compressed);
OopType TwfLock(OopType file, OopType kind, OopType offset, OopType bytes, OopType ms);
OopType TwfUnlock(OopType file, OopType offset, OopType bytes);
OopType TwfLockQuery(OopType a, OopType b, OopType c, OopType d);

// Open files: reading and writing (rpc_cfile_io.cpp).
OopType TwfGetC(OopType file);
OopType TwfPutC(OopType file, OopType c);
OopType TwfRead(OopType file, OopType target, OopType size, OopType count);
OopType TwfWrite(OopType file, OopType source, OopType size, OopType count);
OopType TwfGetLine(OopType file, OopType target, OopType position, OopType terminator,
                   OopType prompt);
OopType TwfLoadByteStrings(OopType file, OopType target, OopType maximum);
OopType TwfPrintBytes(OopType file, OopType bytes);

#endif
