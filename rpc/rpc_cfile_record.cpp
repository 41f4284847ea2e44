// The client file record: its errors, its modes, and the buffered reading,
// positioning and writing that every file action goes through.
//
// Plain files are read and written through the descriptor (never through
// the FILE's own buffer), so the descriptor's position is the file's
// position.  Reads go through a 4,096-byte buffer; the logical position is
// bufEnd - bufFill + readIndex while the buffer holds read data (state 1).
// Every write, flush and explicit seek first gives the buffer back, moving
// the descriptor back to the logical position, so bytes read ahead never
// displace a write.
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "host_error.h"
#include "host_errno_map.h"
#include "host_fd.h"
#include "host_file.h"
#include "host_terminal.h"
#include "rpc_cfile.h"
#include "utl_string.h"

namespace {

int32_t gLastCode = 0;
char gLastText[CF_LAST_ERROR_SIZE] = "";

constexpr int kRuntimeEbadf = 9;

}  // namespace

const char *const CF_PLAIN_MODES[15] = {"r",  "w",   "a",   "r+",  "w+",  "a+",  "rb", "wb",
                                        "ab", "r+b", "w+b", "a+b", "rb+", "wb+", "ab+"};
const char *const CF_GZIP_MODES[14] = {"r",  "w",   "a",   "rb", "wb", "ab",  "w1",
                                       "a1", "wb1", "ab1", "w9", "a9", "wb9", "ab9"};

int32_t CfLastErrorCode() {
  return gLastCode;
}

const char *CfLastErrorText() {
  return gLastText;
}

void CfSetLastError(int32_t code, const char *text) {
  gLastCode = code;
  UtlStrlcpy(gLastText, text != nullptr ? text : "", sizeof gLastText);
}

void CfClearLastError() {
  gLastCode = 0;
  gLastText[0] = '\0';
}

void CfRecClearError(ClientFileRec *rec) {
  rec->errorCode = 0;
  rec->gzError = 0;
  if (rec->errorText != nullptr) rec->errorText[0] = '\0';
}

void CfRecSetError(ClientFileRec *rec, int32_t code, const char *text) {
  rec->errorCode = code;
  if (rec->errorText == nullptr) {
    rec->errorText = static_cast<char *>(malloc(CF_ERROR_TEXT_SIZE));
    if (rec->errorText == nullptr) return;  // the code alone still tells
  }
  UtlStrlcpy(rec->errorText, text != nullptr ? text : "", CF_ERROR_TEXT_SIZE);
}

void CfRecSetErrno(ClientFileRec *rec, int linuxErrno) {
  const int code = HostRuntimeErrFromErrno(linuxErrno != 0 ? linuxErrno : EIO);
  char text[CF_ERROR_TEXT_SIZE];
  HostErrnoText(code, text, sizeof text);
  CfRecSetError(rec, code, text);
}

void CfRecSetGzError(ClientFileRec *rec) {
  const int saved = errno;
  int zerr = 0;
  const char *msg = rec->gz != nullptr ? gzerror(rec->gz, &zerr) : "";
  rec->gzError = zerr;
  if (zerr == Z_ERRNO || rec->gz == nullptr) {
    CfRecSetErrno(rec, saved);
  } else {
    CfRecSetError(rec, zerr, msg);
  }
}

// ---- Modes. ----

int CfModeValid(const char *mode, int compressed) {
  // Answers 1 only for a mode of one to three characters that starts with r, w or a; the other
  // characters are checked by the rules below.
  if (mode == nullptr) return 0;
  const size_t n = strlen(mode);
  if (n < 1 || n > 3 || strchr("rwa", mode[0]) == nullptr) return 0;
  if (!compressed) {
    if (n >= 2 && mode[1] != '+' && mode[1] != 'b') return 0;
    if (n == 3) {
      // A three-character plain mode needs both + and b in either order: "r+b" and "rb+" both
      // pass, but "rbb" and "r++" fail.
      return (mode[1] == 'b' && mode[2] == '+') || (mode[1] == '+' && mode[2] == 'b') ? 1 : 0;
    }
    return 1;
  }
  // A two-character compressed mode takes a level digit 1 or 9 or a b, so "w9", "ab" and "r1" all
  // pass.
  if (n == 2) return mode[1] == '1' || mode[1] == '9' || mode[1] == 'b' ? 1 : 0;
  // A three-character compressed mode is letter, b, level, and never for reading: "ab1" passes,
  // while "rb9" and "w9b" fail.
  if (n == 3) return mode[0] != 'r' && mode[1] == 'b' && (mode[2] == '1' || mode[2] == '9');
  return 1;
}

int CfModeFlags(const char *mode, uint8_t *readable, uint8_t *writable, uint8_t *append) {
  char m[16];
  // The mode is copied first so the first b can be removed in place; "r+b" and "rb+" both become
  // "r+" and are then treated alike.
  UtlStrlcpy(m, mode != nullptr ? mode : "", sizeof m);
  char *b = strchr(m, 'b');
  if (b != nullptr) memmove(b, b + 1, strlen(b + 1) + 1);
  *readable = *writable = *append = 0;
  // Each + form opens for both reading and writing; "a+" leaves append at 0, so CfSeek's append
  // rule never applies to it.
  if (strstr(m, "a+") != nullptr || strstr(m, "r+") != nullptr || strstr(m, "w+") != nullptr) {
    *readable = *writable = 1;
  } else {
    *readable = strchr(m, 'r') != nullptr;
    *writable = strchr(m, 'w') != nullptr;
    // Only a bare "a" (after b is removed) sets append, e.g. "ab" gives writable 1, append 1,
    // readable 0.
    if (!*writable && strchr(m, '+') == nullptr && strchr(m, 'a') != nullptr) {
      *writable = 1;
      *append = 1;
    }
  }
  // Answers 0 only when neither flag is set, as for a null or empty mode.
  return *readable || *writable ? 1 : 0;
}

// ---- Record operations. ----

int CfRecInit(ClientFileRec *rec, OopType fileOop, FILE *stream, gzFile gz, int standard,
              const char *mode) {
  rec->fileOop = fileOop;
  rec->stream = stream;
  rec->gz = gz;
  rec->compressed = gz != nullptr;
  // State -1 means nothing has been read yet; CfFillBuffer, CfPosition and CfAtEnd treat any state
  // other than 1 as holding no read data.
  rec->bufState = -1;
  rec->bufFill = 0;
  rec->readIndex = 0;
  rec->bufEnd = 0;
  rec->atEnd = 0;
  rec->consoleInput = 0;
  rec->standard = standard != 0;
  CfRecClearError(rec);
  // The streams are stored before the mode is checked, so a record with a bad mode still owns its
  // streams and closes them later.
  if (!CfModeFlags(mode, &rec->readable, &rec->writable, &rec->append)) {
    CfRecSetError(rec, 22, "inconsistent mode A");
    return 0;
  }
  return 1;
}

int CfClose(ClientFileRec *rec) {
  // The error is cleared first, so the record shows only a failure of this close; a record with no
  // handle answers 0.
  CfRecClearError(rec);
  if (rec->compressed) {
    if (rec->gz == nullptr) return 0;
    errno = 0;
    const int r = gzclose(rec->gz);
    // errno is taken at once, before the handle is cleared or any error text is built.
    const int saved = errno;
    // The handle is cleared before the result is looked at, so a second CfClose finds nothing to
    // close and answers 0.
    rec->gz = nullptr;
    rec->gzError = r;
    if (r == Z_OK) return 0;
    // The last buffered bytes are written by the close: a failure here is
    // data lost, never a success.
    if (r == Z_ERRNO) {
      CfRecSetErrno(rec, saved);
    } else {
      // Z_BUF_ERROR gets its own text; every other zlib code takes zError's text.
      CfRecSetError(
          rec, r, r == Z_BUF_ERROR ? "compressed file ends in the middle of a stream" : zError(r));
    }
    rec->gzError = r;
    return -1;
  }
  if (rec->stream == nullptr) return 0;
  FILE *f = rec->stream;
  rec->stream = nullptr;
  if (rec->standard) {
    // The stream is the record's own copy of the descriptor: closing it
    // leaves the process's standard stream open.
    fclose(f);
    return 0;
  }
  errno = 0;
  const int r = fclose(f);
  // Answers fclose's own result, 0 or EOF, with errno mapped into the record on failure.
  if (r != 0) CfRecSetErrno(rec, errno);
  return r;
}

// Only the record's fields change, never the descriptor; callers that must give read-ahead back
// use CfDropReadBuffer. Clearing atEnd means a seek also ends an earlier end-of-file state.
void CfEmptyBuffer(ClientFileRec *rec) {
  rec->bufState = 0;
  rec->bufFill = 0;
  rec->readIndex = 0;
  rec->atEnd = 0;
}

int64_t CfReadRaw(ClientFileRec *rec, void *buf, int64_t n) {
  if (rec->compressed) {
    // gzread takes an unsigned count and answers an int, so one call asks for at most INT_MAX
    // bytes, e.g. a request of 3,000,000,000 reads at most 2,147,483,647.
    const unsigned want = static_cast<unsigned>(n > INT_MAX ? INT_MAX : n);
    errno = 0;
    const int r = gzread(rec->gz, buf, want);
    if (r == 0) rec->atEnd = 1;
    if (r < 0) CfRecSetGzError(rec);
    return r;
  }
  errno = 0;
  // Plain reads go through the descriptor, so the FILE's own buffer never holds bytes ahead of the
  // file's position.
  const int64_t r = HostReadFile(fileno(rec->stream), buf, n);
  if (r == 0) rec->atEnd = 1;
  if (r < 0) CfRecSetErrno(rec, errno);
  return r;
}

int64_t CfSeek(ClientFileRec *rec, int64_t offset, int whence) {
  // The buffer is dropped without being given back: the seek below sets the descriptor directly,
  // so any buffered bytes would be stale.
  CfEmptyBuffer(rec);
  if (rec->compressed) {
    if (whence == 2) {
      // zlib cannot seek from the end of a compressed file.
      CfRecSetError(rec, 22, "Cannot seek from the end of a compressed file");
      return -1;
    }
    errno = 0;
    // whence 0 is from the start; any other value reaching here is taken as from the current
    // position.
    const int64_t r = gzseek64(rec->gz, offset, whence == 0 ? SEEK_SET : SEEK_CUR);
    if (r < 0) CfRecSetGzError(rec);
    return r;
  }
  // In append mode the only seek allowed is to the end (offset 0, whence 2).
  if (rec->append && !(offset == 0 && whence == 2)) {
    CfRecSetError(rec, kRuntimeEbadf, "Cannot seek on a file opened with append mode");
    return -1;
  }
  const int64_t r = HostSeekFd(fileno(rec->stream), offset, whence);
  if (r < 0) CfRecSetErrno(rec, errno);
  return r;
}

int64_t CfTell(ClientFileRec *rec) {
  if (rec->compressed) {
    const int64_t r = gztell64(rec->gz);
    if (r < 0) CfRecSetGzError(rec);
    return r;
  }
  // This is the descriptor's position, which lies past the logical position while read-ahead is
  // buffered; CfPosition accounts for that.
  const int64_t r = HostSeekFd(fileno(rec->stream), 0, 1);
  if (r < 0) CfRecSetErrno(rec, errno);
  return r;
}

int CfDropReadBuffer(ClientFileRec *rec) {
  // When every buffered byte was consumed the descriptor already stands at bufEnd, so no seek is
  // needed.
  if (rec->bufState == 1 && rec->readIndex < rec->bufFill) {
    // E.g. bufEnd 8192, bufFill 4096, readIndex 100 gives 4196, where the descriptor is moved back
    // to.
    const int64_t logical = rec->bufEnd - rec->bufFill + rec->readIndex;
    const int wasAppend = rec->append;
    rec->append = 0;  // the descriptor only goes back to where reading stood
    const int64_t r = CfSeek(rec, logical, 0);
    rec->append = static_cast<uint8_t>(wasAppend);
    if (r < 0) return -1;
  }
  CfEmptyBuffer(rec);
  return 0;
}

int64_t CfWrite(ClientFileRec *rec, const void *bytes, int64_t n) {
  if (CfDropReadBuffer(rec) != 0) return -1;
  if (rec->compressed) {
    int64_t done = 0;
    const uint8_t *p = static_cast<const uint8_t *>(bytes);
    while (done < n) {
      const int64_t left = n - done;
      // gzwrite takes an unsigned count and answers an int, so data goes in parts of at most 2^30
      // bytes; 3 GiB takes three calls.
      const unsigned part = static_cast<unsigned>(left > (1 << 30) ? (1 << 30) : left);
      errno = 0;
      const int w = gzwrite(rec->gz, p + done, part);
      // A zero count also fails, so the loop can never spin without progress.
      if (w <= 0) {
        CfRecSetGzError(rec);
        return -1;
      }
      done += w;
    }
    return done;
  }
  errno = 0;
  const int64_t r = HostWriteFile(fileno(rec->stream), bytes, n);
  if (r < 0) CfRecSetErrno(rec, errno);
  return r;
}

int CfPutC(ClientFileRec *rec, int c) {
  // Answers 1 for a byte written and 0 on failure, with the error in the record.
  if (CfDropReadBuffer(rec) != 0) return 0;
  if (rec->compressed) {
    errno = 0;
    if (gzputc(rec->gz, c) == -1) {
      CfRecSetGzError(rec);
      return 0;
    }
    return 1;
  }
  // Only the low 8 bits of c are written.
  const uint8_t byte = static_cast<uint8_t>(c);
  errno = 0;
  if (HostWriteFile(fileno(rec->stream), &byte, 1) != 1) {
    CfRecSetErrno(rec, errno);
    return 0;
  }
  return 1;
}

// Answers the bytes readable from readIndex, which may be more or fewer than wanted: 0 at end, -2
// for an interrupted console read, otherwise a negative count on error.
int64_t CfFillBuffer(ClientFileRec *rec, int64_t wanted, const char *prompt) {
  int64_t avail = rec->bufState == 1 ? rec->bufFill - rec->readIndex : 0;
  if (avail < 0) avail = 0;
  if (avail >= wanted) return avail;
  if (avail > 0) {
    // The unread tail moves to the front and one read fills the rest; bufEnd stays as it was,
    // since the tail still ends there. E.g. bufFill 4096, readIndex 4000 leaves 96 bytes at 0..95.
    memmove(rec->buffer, rec->buffer + rec->readIndex, static_cast<size_t>(avail));
    rec->bufFill = avail;
  } else {
    rec->bufFill = 0;
    // A console or a pipe has no position; its reads count from 0.
    const int64_t here =
        rec->compressed ? gztell64(rec->gz) : HostSeekFd(fileno(rec->stream), 0, 1);
    // A failed position query counts from 0.
    rec->bufEnd = here < 0 ? 0 : here;
  }
  rec->readIndex = 0;
  if (rec->compressed) {
    // Earlier end and error flags are cleared so this read is tried again rather than failing at
    // once.
    gzclearerr(rec->gz);
  } else {
    clearerr(rec->stream);
  }
  const int64_t space = CF_BUFFER_SIZE - rec->bufFill;
  int64_t got = 0;
  if (rec->consoleInput && !rec->compressed) {
    // A console is read one line at a time, asking for the missing bytes plus 2, capped by the
    // free space: wanted 4096 with nothing buffered asks for 4096.
    int64_t n = wanted - avail + 2;
    if (n > space) n = space;
    if (prompt != nullptr && prompt[0] != '\0') {
      printf("%s", prompt);
      fflush(stdout);
    }
    char *line = reinterpret_cast<char *>(rec->buffer + rec->bufFill);
    // With fewer than 2 bytes of room no read is tried and the result counts as end of input.
    const int r = n >= 2 ? HostFgets(line, static_cast<int>(n), rec->stream) : -1;
    if (r == -2) {
      rec->bufState = 1;  // the unread bytes stay as they were
      return -2;
    }
    if (r == -1) {
      rec->atEnd = 1;
      got = 0;
    } else {
      got = static_cast<int64_t>(strnlen(line, static_cast<size_t>(n)));
    }
  } else {
    got = CfReadRaw(rec, rec->buffer + rec->bufFill, space);
  }
  // The state becomes the readable flag, so a record not open for reading never reaches state 1
  // and its position always comes from CfTell.
  rec->bufState = rec->readable;
  if (got > 0) {
    rec->bufFill += got;
    // bufEnd advances with the fill, so it stays the file position just after the last buffered
    // byte.
    rec->bufEnd += got;
    return avail + got;
  }
  // Bytes left over from before are still answered even when the new read got nothing or failed.
  if (avail > 0) return avail;
  if (got < 0) rec->bufState = -1;
  return got;
}

int64_t CfPosition(ClientFileRec *rec) {
  // E.g. bufEnd 4096, bufFill 4096, readIndex 10 answers 10, though the descriptor stands at 4096.
  if (rec->bufState == 1) return rec->bufEnd - rec->bufFill + rec->readIndex;
  return CfTell(rec);
}

int64_t CfSeekTo(ClientFileRec *rec, int64_t offset, int whence) {
  if (whence == 2) {
    CfEmptyBuffer(rec);
    if (CfSeek(rec, offset, 2) < 0) return -1;
    const int64_t t = CfTell(rec);
    // After a seek from the end, bufEnd takes the new position so later fills and positions count
    // from it.
    if (t >= 0) rec->bufEnd = t;
    return t;
  }
  int64_t base = 0;
  if (whence == 1) {
    base = CfPosition(rec);
    if (base < 0) return -1;
  }
  int64_t target = 0;
  // A sum that overflows or is negative is refused, e.g. position 10 with offset -20.
  if (__builtin_add_overflow(base, offset, &target) || target < 0) {
    CfRecSetError(rec, 22, "Invalid argument");
    return -1;
  }
  const int64_t start = rec->bufEnd - rec->bufFill;
  // A target inside the buffered bytes only moves readIndex, with no system call: start 4096,
  // bufEnd 8192 and target 5000 give readIndex 904. Writable records always reposition the
  // descriptor.
  if (rec->bufState == 1 && rec->readIndex < rec->bufFill && !rec->writable && target >= start &&
      target < rec->bufEnd) {
    rec->readIndex = target - start;
    return target;
  }
  CfEmptyBuffer(rec);
  if (CfSeek(rec, target, 0) < 0) return -1;
  rec->bufEnd = target;
  return target;
}

int CfFlush(ClientFileRec *rec, int sync) {
  // Unread input is given back first: the descriptor returns to the logical
  // position, so that a later write lands where the reader stood.
  if (CfDropReadBuffer(rec) != 0) return 0;
  // The error is cleared only after the read-ahead is given back, so a failure there stays on the
  // record.
  CfRecClearError(rec);
  CfEmptyBuffer(rec);
  if (rec->compressed) {
    errno = 0;
    if (gzflush(rec->gz, Z_FINISH) != Z_OK) {
      CfRecSetGzError(rec);
      return 0;
    }
    return 1;
  }
  errno = 0;
  // With sync set the descriptor is also synced; the error comes from whichever step failed.
  if (fflush(rec->stream) != 0 || (sync && HostSyncFd(fileno(rec->stream)) != 0)) {
    CfRecSetErrno(rec, errno);
    return 0;
  }
  return 1;
}

int CfAtEnd(ClientFileRec *rec) {
  if (rec->compressed) {
    // A compressed file open for writing always answers 1.
    if (rec->writable) return 1;
    if (rec->bufState == 1 && rec->readIndex < rec->bufFill) return 0;
    // One byte is read ahead and pushed back, so nothing is lost from the stream.
    const int c = gzgetc(rec->gz);
    if (c == -1) return 1;
    gzungetc(c, rec->gz);
    return 0;
  }
  if (rec->bufState == 1) {
    if (rec->atEnd) return 1;
    if (rec->readIndex < rec->bufFill) return 0;
    const int64_t r = CfFillBuffer(rec, CF_BUFFER_SIZE, nullptr);
    // An interrupted console read (-2) answers 0, like the case below.
    return r > 0 || r == -2 ? 0 : 1;
  }
  if (rec->readable) {
    // An interrupted console read is not the end; asking again would wait
    // for ever while an interrupt stays pending.
    const int64_t r = CfFillBuffer(rec, CF_BUFFER_SIZE, nullptr);
    if (r == -2) return 0;
    return rec->atEnd || rec->bufState < 0 || r <= 0 ? 1 : 0;
  }
  // A plain file not open for reading compares its position with its size, then moves the
  // descriptor back to where it was.
  const int fd = fileno(rec->stream);
  const int64_t here = HostSeekFd(fd, 0, 1);
  const int64_t end = HostSeekFd(fd, 0, 2);
  if (here >= 0) HostSeekFd(fd, here, 0);
  return here < 0 || end < 0 || here >= end ? 1 : 0;
}

// Answers a byte 0 to 255 and advances readIndex, -1 at end or on error, and -2 when a console
// read was interrupted.
int CfGetByte(ClientFileRec *rec) {
  if (!(rec->bufState == 1 && rec->readIndex < rec->bufFill)) {
    const int64_t r = CfFillBuffer(rec, CF_BUFFER_SIZE, nullptr);
    if (r == -2) return -2;
    if (r <= 0) return -1;
  }
  return rec->buffer[rec->readIndex++];
}
