// Client file actions that open, close, finalise, position, flush, lock
// and query the files of a session.
//
// Linux forms: TwfLockQuery names Linux; a standard record holds a stream on
// its own copy of the standard descriptor, which closing releases without
// closing the process's standard stream.
#include <cerrno>
#include <cstring>

#include "err_num.h"
#include "host_errno_map.h"
#include "host_error.h"
#include "host_fd.h"
#include "host_file.h"
#include "host_file_lock.h"
#include "host_filename.h"
#include "rpc_cfile.h"
#include "rpc_cfile_actions.h"
#include "twk_err_jump.h"
#include "twk_object.h"
#include "twk_oop.h"
#include "twk_oop_map.h"

namespace {

// References are fetched from the Array this many at a time into a stack batch.
constexpr int kFinalizeBatch = 500;

// The same tag test as in the read and write actions: low bits 2 carry an integer above them.
bool isSmallInt(OopType oop) {
  return (oop & 7) == 2;
}

int64_t smallIntValue(OopType oop) {
  return static_cast<int64_t>(oop) >> 3;
}

// The record of a registered file object, open or closed; null for nil or
// an entry without a record.  Raises 2364 for a file object without entry.
ClientFileRec *anyRecord(OopType file) {
  if (file == OOP_NIL) return nullptr;
  TwkOopMapEntry *e = TwkOopMapEntryFind(CfCurrentMap(), file);
  if (e == nullptr) CfRaise(TWK_ERR_NO_FILE_ENTRY, 1, file);
  return reinterpret_cast<ClientFileRec *>(TwkOopMapEntryGetValue(e));
}

// Closes each record after CfEmptyBuffer; the entry stays in the map, and entries without a record
// are passed over.
int closeEach(TwkOopMapEntry *entry, void *, void *) {
  auto *rec = reinterpret_cast<ClientFileRec *>(TwkOopMapEntryGetValue(entry));
  if (rec != nullptr) {
    CfEmptyBuffer(rec);
    CfClose(rec);
  }
  return 1;
}

// Counts the entries that hold a record.
int countEach(TwkOopMapEntry *entry, void *count, void *) {
  if (TwkOopMapEntryGetValue(entry) != 0) ++*static_cast<int64_t *>(count);
  return 1;
}

// Tag 1 marks an object, so a failed allocation answers nil; strings holds 15, the larger of the
// two counts passed in.
OopType modesArray(const char *const *modes, int n) {
  const OopType array = TwkNewOop(TWK_CLASS_ARRAY);
  if ((array & 7) != 1) return OOP_NIL;
  OopType strings[15];
  for (int i = 0; i < n; i++) strings[i] = TwkNewString(modes[i]);
  TwkAppendOops(array, n, strings);
  return array;
}

// The checks that locking and unlocking share; a text to answer, or null.
const char *rangeProblem(OopType offset, OopType bytes) {
  // Offset is checked before bytes, so only the first problem is answered; zero passes for both.
  if (!isSmallInt(offset)) return "The offset argument is not a SmallInteger";
  if (smallIntValue(offset) < 0) return "offset must be greater than or equal to zero";
  if (!isSmallInt(bytes)) return "The bytes argument is not a SmallInteger";
  if (smallIntValue(bytes) < 0) return "bytes must be greater than or equal to zero";
  return nullptr;
}

}  // namespace

OopType TwfOpen(OopType file, OopType path, OopType mode, OopType compressed) {
  CfCurrentMap();  // no map: raised before anything is opened
  CfPath p;
  CfFetchPath(path, &p);
  // Standard names are refused here, as TwfCreateStdFile opens those; the last error keeps its
  // code and takes the text.
  if (CfStandardName(&p) >= 0) {
    CfSetLastError(CfLastErrorCode(), "Can not open standard file");
    return OOP_NIL;
  }
  char m[CF_MAX_MODE + 1];
  CfFetchOption(mode, CF_MAX_MODE + 1, m);
  // Only true selects gzip; any other value opens a plain file.
  const int gz = compressed == OOP_TRUE;
  if (!CfModeValid(m, gz)) {
    CfSetLastError(22, "errno=22,EINVAL, Invalid argument (programmer error)");
    return OOP_NIL;
  }
  FILE *stream = nullptr;
  gzFile gzf = nullptr;
  int err = 0;
  // A wide name cannot be opened with gzip; for the wide open each mode byte becomes one wide
  // character, the mode having passed CfModeValid.
  if (p.wide) {
    if (gz) {
      CfSetLastError(22, "gzopen not supported with Utf16 filename");
      return OOP_NIL;
    }
    wchar_t w[CF_PATH_SIZE];
    CfWidePath(&p, w);
    wchar_t wm[CF_MAX_MODE + 1];
    size_t i = 0;
    for (; m[i] != '\0'; i++) wm[i] = static_cast<wchar_t>(m[i]);
    wm[i] = L'\0';
    stream = HostFopenW(w, wm, &err);
  } else if (gz) {
    char ex[HOST_PATH_BUF_SIZE];
    if (!HostExpandFileName(p.text, ex, sizeof ex)) {
      // An expansion that does not fit is reported as a name too long.
      err = HostRuntimeErrFromErrno(ENAMETOOLONG);
    } else {
      // Opened here and handed to zlib, as gzopen would open it, so that the
      // descriptor is kept off the standard numbers.
      const int fd = HostOpenFd(ex, m, &err);
      if (fd >= 0) {
        gzf = gzdopen(fd, m);
        if (gzf == nullptr) {
          err = 12;  // the mode was checked: only memory can be short
          // The descriptor is closed, so a failed gzdopen leaves nothing open.
          HostCloseFd(fd);
        }
      }
    }
  } else {
    stream = HostFopen(p.text, m, &err);
  }
  // A failure that left no code is reported as 22.
  if (stream == nullptr && gzf == nullptr) {
    CfHostFailure(err != 0 ? err : 22, &p);
    return OOP_NIL;
  }
  // The fourth argument is 0 here and 1 in TwfCreateStdFile.
  return CfRegister(file, stream, gzf, 0, m);
}

OopType TwfCreateStdFile(OopType file, OopType n) {
  // Only 0, 1 and 2 are accepted; any other value answers nil without raising.
  if (!isSmallInt(n) || smallIntValue(n) < 0 || smallIntValue(n) > 2) return OOP_NIL;
  // Called for its raise when there is no map, as in TwfOpen.
  CfCurrentMap();
  const int which = static_cast<int>(smallIntValue(n));
  // The mode recorded for the file is "r" for input and "a" for the other two.
  const char *mode = which == 0 ? "r" : "a";
  // The copy shares the standard stream's file status flags: opening it
  // with "a" would switch the process's own standard output to appending.
  FILE *stream = HostOpenStdCopy(which, which == 0 ? "r" : "w");
  if (stream == nullptr) return OOP_NIL;
  const OopType answer = CfRegister(file, stream, nullptr, 1, mode);
  int hasEntry = 0;
  // The record is looked up again to mark console input, which only standard input gets.
  ClientFileRec *rec = CfFindEntry(file, &hasEntry);
  if (rec != nullptr) rec->consoleInput = which == 0;
  return answer;
}

// A file without a record answers file, so a second close also answers file; otherwise
// CfEmptyBuffer runs before CfClose, whose 0 answers file and anything else nil.
OopType TwfClose(OopType file) {
  if (file == OOP_NIL) return OOP_NIL;
  ClientFileRec *rec = anyRecord(file);
  if (rec == nullptr) return file;
  CfEmptyBuffer(rec);
  return CfClose(rec) == 0 ? file : OOP_NIL;
}

// Every record is closed, the entries stay, and the argument is answered.
OopType TwfCloseAll(OopType x) {
  TwkOopMapForeach(CfCurrentMap(), closeEach, nullptr, nullptr);
  return x;
}

// Only counts the entries holding a record, through countEach; nothing is closed or freed.
OopType TwfFinalizeAll(OopType) {
  int64_t count = 0;
  TwkOopMapForeach(CfCurrentMap(), countEach, &count, nullptr);
  return CfSmallInt(count);
}

// Frees the records of the file objects whose references the Array holds.
// Each entry leaves the map before its record is freed, and a reference
// without an entry is raised before anything of its own is touched, so an
// action that ends half-way leaves every remaining entry with a live record.
OopType TwfClientFinalize(OopType array) {
  TwkOopMap *map = CfCurrentMap();
  // A failed size fetch answers false before any entry is touched.
  const int64_t size = TwkFetchVaryingSize_(array);
  if (TwkErr(nullptr)) return OOP_FALSE;
  int all = 1;
  OopType batch[kFinalizeBatch];
  for (int64_t start = 1; start <= size; start += kFinalizeBatch) {
    // Batches end at the Array's size: 1,203 elements give rounds at 1, 501 and 1001 of 500, 500
    // and 203.
    const int64_t want = size - start + 1 < kFinalizeBatch ? size - start + 1 : kFinalizeBatch;
    const int32_t got = TwkFetchVaryingOops(array, start, batch, static_cast<int32_t>(want));
    // An error or short fetch makes the answer false, and the loop ends after that batch.
    if (TwkErr(nullptr) || got < want) all = 0;
    for (int32_t i = 0; i < got; i++) {
      // Each element must be a SmallInteger holding a file object's reference; any other is
      // skipped and the answer becomes false.
      if (!isSmallInt(batch[i])) {
        all = 0;
        continue;
      }
      const OopType ref = static_cast<OopType>(smallIntValue(batch[i]));
      if (ref == OOP_NIL) {
        all = 0;
        continue;
      }
      TwkOopMapEntry *e = TwkOopMapEntryFind(map, ref);
      if (e == nullptr) CfRaise(TWK_ERR_NO_FILE_ENTRY, 1, ref);
      auto *rec = reinterpret_cast<ClientFileRec *>(TwkOopMapEntryGetValue(e));
      TwkOopMapEntryDelete(e);
      // An entry without a record is still removed, but the answer becomes false.
      if (rec == nullptr) {
        all = 0;
        continue;
      }
      CfFreeRecord(rec);
    }
    if (got < want) break;
  }
  // True only when every element was fetched and named a record that was freed.
  return CfBool(all);
}

// Open means CfFind finds a record for the file.
OopType TwfIsOpen(OopType file) {
  return CfBool(CfFind(file) != nullptr);
}

// Answers nil for nil, an unknown file or one without a record, where anyRecord would raise for an
// unknown one.
OopType TwfIsCompressed(OopType file) {
  if (file == OOP_NIL) return OOP_NIL;
  TwkOopMapEntry *e = TwkOopMapEntryFind(CfCurrentMap(), file);
  if (e == nullptr) return OOP_NIL;
  auto *rec = reinterpret_cast<ClientFileRec *>(TwkOopMapEntryGetValue(e));
  if (rec == nullptr) return OOP_NIL;
  if (!rec->compressed) return OOP_FALSE;
  // gzdirect is true when zlib passes plain data through, so such a record answers false though
  // opened compressed.
  return CfBool(!(rec->gz != nullptr && gzdirect(rec->gz)));
}

OopType TwfGetFileDesc(OopType file) {
  ClientFileRec *rec = CfFind(file);
  // -1 answers a file that is not open, a compressed one, or one without a stream.
  if (rec == nullptr || rec->compressed || rec->stream == nullptr) return CfSmallInt(-1);
  return CfSmallInt(fileno(rec->stream));
}

OopType TwfAtEnd(OopType file) {
  ClientFileRec *rec = CfFind(file);
  if (rec == nullptr) return OOP_NIL;
  CfRecClearError(rec);
  return CfBool(CfAtEnd(rec));
}

OopType TwfPosition(OopType file) {
  ClientFileRec *rec = CfFind(file);
  if (rec == nullptr) return OOP_NIL;
  CfRecClearError(rec);
  const int64_t p = CfPosition(rec);
  // A negative position from CfPosition answers nil.
  return p < 0 ? OOP_NIL : CfSmallInt(p);
}

// Offset and whence are checked before the open test; whence must be 0, 1 or 2, and a bad one
// raises with the argument.
OopType TwfSeek(OopType file, OopType offset, OopType whence) {
  ClientFileRec *rec = CfFind(file);
  int32_t bad = 0;
  const int64_t off = TwkOopToI64_(offset, &bad);
  if (bad) {
    TwkErr(nullptr);
    CfRaise(TWK_ERR_ARG_RANGE, 1, offset);
  }
  const int64_t w = TwkOopToI64_(whence, &bad);
  if (bad || w < 0 || w > 2) {
    TwkErr(nullptr);
    CfRaise(TWK_ERR_ARG_RANGE, 1, whence);
  }
  if (rec == nullptr) return OOP_NIL;
  CfRecClearError(rec);
  const int64_t r = CfSeekTo(rec, off, static_cast<int>(w));
  // CfSeekTo's negative answer becomes nil, any other its SmallInteger.
  return r < 0 ? OOP_NIL : CfSmallInt(r);
}

OopType TwfFlush(OopType file) {
  ClientFileRec *rec = CfFind(file);
  if (rec == nullptr) return OOP_NIL;
  return CfFlush(rec, 0) ? file : OOP_NIL;
}

OopType TwfSync(OopType file) {
  ClientFileRec *rec = CfFind(file);
  if (rec == nullptr) return OOP_NIL;
  // TwfSync differs from TwfFlush only in passing 1 to CfFlush.
  return CfFlush(rec, 1) ? file : OOP_NIL;
}

OopType TwfErrorCode(OopType file) {
  // A closed file's record still answers its own code; without a record the process-wide code is
  // answered, and reading clears nothing.
  const ClientFileRec *rec = anyRecord(file);
  return CfSmallInt(rec != nullptr ? rec->errorCode : CfLastErrorCode());
}

// Reading the text clears it: the record's code becomes 0 even when there is no text, and the text
// is emptied once copied.
OopType TwfErrorString(OopType file) {
  ClientFileRec *rec = anyRecord(file);
  if (rec != nullptr) {
    rec->errorCode = 0;
    if (rec->errorText == nullptr || rec->errorText[0] == '\0') return OOP_NIL;
    const OopType s = TwkNewString(rec->errorText);
    rec->errorText[0] = '\0';
    return s;
  }
  const char *text = CfLastErrorText();
  // An empty last text also resets its code to 0.
  if (text[0] == '\0') {
    CfSetLastError(0, "");
    return OOP_NIL;
  }
  const OopType s = TwkNewString(text);
  CfClearLastError();
  return s;
}

// With nil, the last error's text is answered and cleared; otherwise text becomes the last error
// under code 22 and x is answered.
OopType TwfClassError(OopType x, OopType text) {
  if (text == OOP_NIL) {
    if (CfLastErrorText()[0] == '\0') return OOP_NIL;
    const OopType s = TwkNewString(CfLastErrorText());
    CfClearLastError();
    return s;
  }
  char buf[CF_LAST_ERROR_SIZE];
  // Pre-terminated, so a failed fetch stores an empty text.
  buf[0] = '\0';
  TwkFetchChars_(text, 1, buf, sizeof buf);
  TwkErr(nullptr);
  CfSetLastError(22, buf);
  return x;
}

OopType TwfAllValidFileModes(OopType, OopType compressed) {
  // 15 and 14 are the entries read from each table, and 15 is also the size of modesArray's
  // buffer; a value that is neither true nor false answers nil.
  if (compressed == OOP_FALSE) return modesArray(CF_PLAIN_MODES, 15);
  if (compressed == OOP_TRUE) return modesArray(CF_GZIP_MODES, 14);
  return OOP_NIL;
}

// Problems answer a String rather than raising; the checks run open, standard, compressed, kind,
// range, then milliseconds.
OopType TwfLock(OopType file, OopType kind, OopType offset, OopType bytes, OopType ms) {
  ClientFileRec *rec = CfFind(file);
  if (rec == nullptr) return TwkNewString("file is not open");
  if (rec->standard) return TwkNewString("locking is not supported on stdin, stdout, or stderr");
  if (rec->compressed) return TwkNewString("locking is not supported on compressed files");
  char k[16];
  CfFetchOption(kind, sizeof k, k);
  int exclusive;
  if (strcmp(k, "readLock") == 0) {
    exclusive = 0;
  } else if (strcmp(k, "writeLock") == 0) {
    exclusive = 1;
  } else {
    return TwkNewString("invalid lock kind");
  }
  const char *problem = rangeProblem(offset, bytes);
  if (problem != nullptr) return TwkNewString(problem);
  if (!isSmallInt(ms)) return TwkNewString("The millisecnds argument is not a SmallInteger");
  // Milliseconds must fit an int for HostLockFile.
  if (smallIntValue(ms) < 0 || smallIntValue(ms) > INT32_MAX) {
    return TwkNewString("millisecnds must be greater than or equal to zero");
  }
  HostError herr;
  HostErrorClear(&herr);
  const int r = HostLockFile(rec->stream, exclusive, smallIntValue(offset), smallIntValue(bytes),
                             static_cast<int>(smallIntValue(ms)), &herr);
  // 1 answers true and 0 false; any other answer brings the host error's text.
  if (r == 1) return OOP_TRUE;
  if (r == 0) return OOP_FALSE;
  return TwkNewString(HostErrorText(&herr));
}

// The same checks and answers as TwfLock, without the kind or milliseconds.
OopType TwfUnlock(OopType file, OopType offset, OopType bytes) {
  ClientFileRec *rec = CfFind(file);
  if (rec == nullptr) return TwkNewString("file is not open");
  if (rec->standard) {
    return TwkNewString("unlocking is not supported on stdin, stdout, or stderr");
  }
  if (rec->compressed) return TwkNewString("unlocking is not supported on compressed files");
  const char *problem = rangeProblem(offset, bytes);
  if (problem != nullptr) return TwkNewString(problem);
  HostError herr;
  HostErrorClear(&herr);
  const int r = HostUnlockFile(rec->stream, smallIntValue(offset), smallIntValue(bytes), &herr);
  if (r == 1) return OOP_TRUE;
  if (r == 0) return OOP_FALSE;
  return TwkNewString(HostErrorText(&herr));
}

// Every argument is ignored and the same String answered.
OopType TwfLockQuery(OopType, OopType, OopType, OopType) {
  return TwkNewString("Operation not supported on Linux");
}
