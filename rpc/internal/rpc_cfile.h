// Client files: the files on the client's host that server code opens,
// reads and writes through the client actions (the Twf... actions that the
// session process calls by name while a request runs).
//
// Each session keeps an OOP map from the server's file object to a
// ClientFileRec.  The actions run inside the user-action runner: they must
// hold no C++ object with a destructor in a frame that CfRaise (a longjmp
// through TwkRaiseException) may leave, so they are written with plain
// arrays and malloc'd records.
//
// Not locked: the actions run on the thread that made the request, like the
// rest of the classic library's state.
#ifndef TW_RPC_CFILE_H
#define TW_RPC_CFILE_H

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "twk_error.h"
#include "twk_oop_type.h"

constexpr int CF_BUFFER_SIZE = 4096;
constexpr int CF_ERROR_TEXT_SIZE = 1024;
constexpr int CF_LAST_ERROR_SIZE = 2048;
constexpr int CF_PATH_SIZE = 2048;
constexpr int CF_MAX_MODE = 7;

// One file object's file.  Allocated with malloc, freed with free.
struct ClientFileRec {
  OopType fileOop;
  FILE *stream;       // the plain file; null when closed or compressed
  char *errorText;    // CF_ERROR_TEXT_SIZE bytes, made at the first error
  int64_t bufEnd;     // file position just after the buffer's last byte
  int64_t bufFill;    // bytes in the buffer
  int64_t readIndex;  // next unread byte
  int32_t errorCode;
  int32_t bufState;  // 1 read data, 0 empty, -1 after open or a failed read
  uint8_t compressed;
  uint8_t atEnd;
  uint8_t standard;  // a standard stream: never closed by TwfClose, never locked
  uint8_t append;    // every seek but to the end is refused
  uint8_t readable;
  uint8_t writable;
  uint8_t consoleInput;  // made by TwfCreateStdFile with 0: reads lines
  uint8_t buffer[CF_BUFFER_SIZE];
  gzFile gz;  // the compressed file; null when closed or plain
  int32_t gzError;
};

// ---- The process-wide last error. ----
int32_t CfLastErrorCode();
const char *CfLastErrorText();
void CfSetLastError(int32_t code, const char *text);
void CfClearLastError();

// ---- Per-record errors. ----
// Empties the record's error (code, gzip error, text) as every operation
// does first.
void CfRecClearError(ClientFileRec *rec);
// Sets code and text (the text is made on the first error).
void CfRecSetError(ClientFileRec *rec, int32_t code, const char *text);
// errno's number and text (as the runtime numbers it).
void CfRecSetErrno(ClientFileRec *rec, int linuxErrno);
// After a failed gzip call: zlib's number, and errno or zlib's text.
void CfRecSetGzError(ClientFileRec *rec);

// ---- Modes. ----
// 1 when mode is one of the modes a plain (compressed 0) or a compressed
// file accepts.
int CfModeValid(const char *mode, int compressed);
// Readable, writable and append from a valid mode; 0 when the mode is
// neither readable nor writable.
int CfModeFlags(const char *mode, uint8_t *readable, uint8_t *writable, uint8_t *append);
extern const char *const CF_PLAIN_MODES[15];
extern const char *const CF_GZIP_MODES[14];

// ---- Record operations.  Each clears the record's error first unless it
// says otherwise; failures are recorded in the record. ----
// Fills the record as a freshly opened file (empty buffer, state -1).
int CfRecInit(ClientFileRec *rec, OopType fileOop, FILE *stream, gzFile gz, int standard,
              const char *mode);
// Closes the stream (a standard record's own descriptor only: the process's
// standard stream stays open).  0, or -1 after a recorded failure; a failed
// final flush of a compressed file is a failure.
int CfClose(ClientFileRec *rec);
// Empties the buffer without moving the stream.
void CfEmptyBuffer(ClientFileRec *rec);
// Gives the read buffer back: when unread bytes remain, the stream goes
// back to the logical position.  0, or -1 when that seek failed.
int CfDropReadBuffer(ClientFileRec *rec);
// Reads at most n bytes straight from the stream: the count, 0 at end, or
// a negative number after a recorded failure.
int64_t CfReadRaw(ClientFileRec *rec, void *buf, int64_t n);
// Positions the stream (whence 0 start, 1 current, 2 end); answers the new
// position or -1.  Empties the buffer.
int64_t CfSeek(ClientFileRec *rec, int64_t offset, int whence);
int64_t CfTell(ClientFileRec *rec);
// Writes n bytes after giving the read buffer back: the count or negative.
int64_t CfWrite(ClientFileRec *rec, const void *bytes, int64_t n);
// 1, or 0 after a failure.
int CfPutC(ClientFileRec *rec, int c);
// Makes at least wanted bytes available when it can: answers the unread
// bytes now buffered, -2 for an interrupted console read, or 0 / negative
// when nothing is available.  prompt (may be null) is shown before a
// console line is read.
int64_t CfFillBuffer(ClientFileRec *rec, int64_t wanted, const char *prompt);
// The logical position: -1 on failure.
int64_t CfPosition(ClientFileRec *rec);
// TwfSeek's positioning; the new position, or -1.
int64_t CfSeekTo(ClientFileRec *rec, int64_t offset, int whence);
// Flushes (sync also commits the descriptor); 1, or 0 after a failure.
int CfFlush(ClientFileRec *rec, int sync);
// TwfAtEnd's answer: 1 at end, 0 not.
int CfAtEnd(ClientFileRec *rec);
// The next byte through the buffer: 0 to 255, -1 at end or on a failure,
// -2 for an interrupted console read.
int CfGetByte(ClientFileRec *rec);

// ---- Session maps and records. ----
int ClientFilesDeclareActions();
void ClientFilesInitSession(int sessionId);
void ClientFilesCloseSession(int sessionId);
// The record of a file object: null for OOP_NIL, an entry without an open
// record; raises 4100 (no map) and 2364 (no entry).
ClientFileRec *CfFind(OopType file);
// As CfFind, but answers null (no raise) for a file object without an
// entry; *hasEntry tells the two apart.
ClientFileRec *CfFindEntry(OopType file, int *hasEntry);
// The current session's map; raises 4100 when it has none.
struct TwkOopMap *CfCurrentMap();
// Registers the streams for the file object: SmallInteger 1 new, 2 reused.
OopType CfRegister(OopType file, FILE *stream, gzFile gz, int standard, const char *mode);
// Frees a record: closes it, frees its text and itself.
void CfFreeRecord(ClientFileRec *rec);

// ---- Arguments and raising. ----
struct CfPath {
  int64_t length;  // bytes (wide: bytes of UTF-16)
  int wide;
  OopType oop;
  char text[CF_PATH_SIZE];  // narrow: UTF-8; wide: UTF-16 units and two NULs
};
void CfFetchPath(OopType path, CfPath *out);
// A narrow path that names a standard stream: 0 stdin, 1 stdout, 2 stderr;
// -1 otherwise.
int CfStandardName(const CfPath *path);
// The wide path as wchar_t (out holds CF_PATH_SIZE characters).
void CfWidePath(const CfPath *path, wchar_t *out);
// Fetches a byte object of at most limit - 1 bytes into out (limit bytes).
void CfFetchOption(OopType obj, int limit, char *out);
// Ends the action with error number (args are object references).
[[noreturn]] void CfRaise(int number, int argCount, OopType a = OOP_NIL, OopType b = OOP_NIL,
                          OopType c = OOP_NIL);
// Re-raises the session error left by a failed call (TwkErr); raises 2094
// with obj when there is none.
[[noreturn]] void CfRaiseSessionError(OopType obj);
// The last error from a host failure code for a path: "<text> : <path>".
void CfHostFailure(int32_t code, const CfPath *path);
// 1 while the current session's map exists.  A fatal error met by a request
// that an action makes ends the session, and its release frees the map and
// every record: after a failed request an action touches its record only
// when this answers 1.
int CfMapAlive();
// "Tarnwell TWK error %d, message: %s" into the record, or into the last
// error when rec is null or the session's records are gone.
void CfSessionErrorTo(ClientFileRec *rec, const TwkErrorSType *err);

// Objects the actions answer.
OopType CfSmallInt(int64_t value);
OopType CfBool(int value);
// A String of text, or an instance of class 154113 when a byte is 128 or
// above.
OopType CfTextObject(const char *text);

#endif
