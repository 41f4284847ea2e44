// Client actions on paths: directories, file kinds, sizes, times, creation,
// removal and renaming.  Their first argument is not read.  Failures of the
// file system answer nil with the process-wide last error set; bad
// arguments are raised to the session process.
//
// Linux forms: a directory listing joins the directory and each entry with
// "/", the separator of names here.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "host_dir.h"
#include "host_errno_map.h"
#include "host_error.h"
#include "host_file_info.h"
#include "host_filename.h"
#include "host_terminal.h"
#include "host_wide_text.h"
#include "rpc_cfile.h"
#include "rpc_cfile_actions.h"
#include "twk_date_time.h"
#include "twk_err_jump.h"
#include "twk_object.h"
#include "twk_oop.h"

namespace {

// The class of the two-byte strings wideObject creates.
constexpr OopType kClassUnicode16 = 158465;
constexpr int kEntryTextSize = 2051;  // at most 2,050 characters

// The wide texts of the listing become two-byte strings of UTF-16 units.
OopType wideObject(const wchar_t *text) {
  // Two bytes per character of a full entry text.
  uint8_t bytes[2 * kEntryTextSize];
  int64_t n = 0;
  // The loop stops with fewer than four bytes of room, so a surrogate pair is never split and a
  // longer text is cut.
  for (const wchar_t *p = text; *p != L'\0' && n + 4 <= int64_t(sizeof bytes); p++) {
    uint32_t c = static_cast<uint32_t>(*p);
    // Characters past 0xFFFF become a surrogate pair, each unit low byte first: U+1F600 gives
    // 0xD83D and 0xDE00, bytes 3D D8 00 DE.
    if (c >= 0x10000) {
      c -= 0x10000;
      const uint32_t hi = 0xD800 + (c >> 10);
      const uint32_t lo = 0xDC00 + (c & 0x3FF);
      bytes[n++] = uint8_t(hi);
      bytes[n++] = uint8_t(hi >> 8);
      bytes[n++] = uint8_t(lo);
      bytes[n++] = uint8_t(lo >> 8);
    } else {
      bytes[n++] = uint8_t(c);
      bytes[n++] = uint8_t(c >> 8);
    }
  }
  return TwkNewByteObj(kClassUnicode16, bytes, n);
}

// The Array the entry callbacks fill, and whether narrow entries go through CfTextObject instead
// of TwkNewString.
struct Listing {
  OopType array;
  int non7Bit;
};

// Only tag-1 objects are appended, so an entry whose creation failed is dropped.
void appendEntry(OopType array, OopType entry) {
  if ((entry & 7) == 1) TwkAppendOops(array, 1, &entry);
}

// Called for each narrow entry; snprintf cuts the joined text to 2,050 characters.
void narrowEntry(const char *dir, const char *entry, const char *sep, void *user) {
  const Listing *l = static_cast<const Listing *>(user);
  char text[kEntryTextSize];
  snprintf(text, sizeof text, "%s%s%s", dir, sep, entry);
  appendEntry(l->array, l->non7Bit ? CfTextObject(text) : TwkNewString(text));
}

// Every wide entry becomes a two-byte string, whatever non7Bit says.
void wideEntry(const wchar_t *dir, const wchar_t *entry, const wchar_t *sep, void *user) {
  const Listing *l = static_cast<const Listing *>(user);
  wchar_t text[kEntryTextSize];
  swprintf(text, kEntryTextSize, L"%ls%ls%ls", dir, sep, entry);
  appendEntry(l->array, wideObject(text));
}

// The narrow path expanded; 0 after the last error when it cannot be.
int expanded(const CfPath *path, char *out) {
  if (HostExpandFileName(path->text, out, HOST_PATH_BUF_SIZE)) return 1;
  // An errno of 0 is reported as a name too long.
  CfHostFailure(20000 + HostWinErrFromErrno(errno != 0 ? errno : ENAMETOOLONG), path);
  return 0;
}

// HostIsDirectory of the path: 0, 1, or 6 after the last error.
int directoryTest(const CfPath *path) {
  int err = 0;
  int r;
  if (path->wide) {
    wchar_t w[CF_PATH_SIZE];
    CfWidePath(path, w);
    wchar_t ex[HOST_WPATH_BUF_SIZE];
    // A wide expansion failure is reported as a name too long.
    if (!HostExpandFileNameW(w, ex)) {
      CfHostFailure(20000 + HostWinErrFromErrno(ENAMETOOLONG), path);
      return 6;
    }
    r = HostIsDirectoryW(ex, &err);
  } else {
    char ex[HOST_PATH_BUF_SIZE];
    if (!expanded(path, ex)) return 6;
    r = HostIsDirectory(ex, &err);
  }
  // Only a result of 6 records the host error; 0 and 1 pass straight back.
  if (r == 6) CfHostFailure(err, path);
  return r;
}

// The wide path as UTF-8 (for the calls that take no wide name).
std::string utf8Of(const CfPath *path) {
  wchar_t w[CF_PATH_SIZE];
  CfWidePath(path, w);
  std::string s;
  HostWideToUtf8(w, &s);
  return s;
}

// Wide names go to rename as UTF-8; TwfRename has checked that both names have the same width.
int renameNative(const CfPath *oldPath, const CfPath *newPath) {
  if (!oldPath->wide) return rename(oldPath->text, newPath->text);
  return rename(utf8Of(oldPath).c_str(), utf8Of(newPath).c_str());
}

}  // namespace

OopType TwfDirectory(OopType, OopType path, OopType non7BitFlag) {
  CfPath p;
  CfFetchPath(path, &p);
  // Standard names are refused, with the last error's code kept.
  if (CfStandardName(&p) >= 0) {
    CfSetLastError(CfLastErrorCode(), "Directory operation not allowed on standard file");
    return OOP_NIL;
  }
  Listing l = {TwkNewOop(TWK_CLASS_ARRAY), non7BitFlag == OOP_TRUE};
  // A failed allocation answers nil before the walk.
  if ((l.array & 7) != 1) return OOP_NIL;
  if (p.wide) {
    wchar_t w[CF_PATH_SIZE];
    CfWidePath(&p, w);
    // The Array is answered with whatever entries the walk added.
    HostForEachDirEntryW(w, wideEntry, &l);
  } else {
    HostForEachDirEntry(p.text, narrowEntry, &l);
  }
  return l.array;
}

OopType TwfFileKind(OopType, OopType path) {
  CfPath p;
  CfFetchPath(path, &p);
  // Standard input and output answer 9 when HostIsatty reports a terminal and 8 otherwise, and the
  // third standard name answers 8 untested; other paths answer 1 for a directory and 0 for
  // anything else.
  switch (CfStandardName(&p)) {
    case 0:
      return CfSmallInt(HostIsatty(0) == 1 ? 9 : 8);
    case 1:
      return CfSmallInt(HostIsatty(1) == 1 ? 9 : 8);
    case 2:
      return CfSmallInt(8);
    default:
      break;
  }
  const int r = directoryTest(&p);
  if (r == 6) return OOP_NIL;
  return CfSmallInt(r == 1 ? 1 : 0);
}

// Unlike TwfFileKind, standard names get no special answer here.
OopType TwfIsDir(OopType, OopType path) {
  CfPath p;
  CfFetchPath(path, &p);
  const int r = directoryTest(&p);
  if (r == 6) return OOP_NIL;
  return CfBool(r == 1);
}

OopType TwfModTime(OopType, OopType path) {
  CfPath p;
  CfFetchPath(path, &p);
  if (CfStandardName(&p) >= 0) {
    CfSetLastError(CfLastErrorCode(), "Can not get time of standard file");
    return OOP_NIL;
  }
  HostError herr;
  HostErrorClear(&herr);
  int64_t seconds = 0;
  int ok;
  if (p.wide) {
    wchar_t w[CF_PATH_SIZE];
    CfWidePath(&p, w);
    ok = HostFileModTimeW(w, &seconds, &herr);
  } else {
    ok = HostFileModTime(p.text, &seconds, &herr);
  }
  if (!ok) {
    CfSetLastError(herr.errCode, HostErrorText(&herr));
    return OOP_NIL;
  }
  // Fields are set before the conversion, with a nil time zone.
  TwkDateTimeSType when;
  when.year = 1901;
  when.dayOfYear = 1;
  when.milliseconds = 0;
  when.timeZone = OOP_NIL;
  TwkErrorSType err;
  TwkCTimeToDateTime(seconds, &when);
  // A session error becomes the process-wide last error, as there is no record.
  if (TwkErr(&err)) {
    CfSessionErrorTo(nullptr, &err);
    return OOP_NIL;
  }
  const OopType result = TwkNewDateTime(TWK_CLASS_DATE_TIME, &when);
  if (TwkErr(&err)) {
    CfSessionErrorTo(nullptr, &err);
    return OOP_NIL;
  }
  return result;
}

OopType TwfSize(OopType, OopType path) {
  // A nil path answers nil before any fetch.
  if (path == OOP_NIL) return OOP_NIL;
  CfPath p;
  CfFetchPath(path, &p);
  if (CfStandardName(&p) >= 0) {
    CfSetLastError(CfLastErrorCode(), "Cannot get size of standard file");
    return OOP_NIL;
  }
  int64_t size = 0;
  int found = 1;
  int err = 0;
  int ok;
  if (p.wide) {
    wchar_t w[CF_PATH_SIZE];
    CfWidePath(&p, w);
    ok = HostFileSizeW(w, &size, &found, &err);
  } else {
    ok = HostFileSize(p.text, &size, &found, &err, nullptr, 0);
  }
  if (ok) return CfSmallInt(size);
  // A missing file answers -1 with no last error; another failure sets it only when err is
  // nonzero.
  if (!found) return CfSmallInt(-1);
  if (err != 0) CfHostFailure(err, &p);
  return OOP_NIL;
}

OopType TwfMkdir(OopType x, OopType path, OopType mode) {
  // Without a mode, 0777 is used.
  unsigned bits = 0777;
  if (mode != OOP_NIL) {
    int32_t bad = 0;
    const int32_t m = TwkOopToI32_(mode, &bad);
    if (bad) {
      TwkErr(nullptr);
      // An out-of-range mode sets the last error and answers nil.
      CfSetLastError(22, "oMode out of range of int32 in TwfMkdir");
      return OOP_NIL;
    }
    bits = static_cast<unsigned>(m);
  }
  CfPath p;
  CfFetchPath(path, &p);
  int err = 0;
  int ok;
  if (p.wide) {
    wchar_t w[CF_PATH_SIZE];
    CfWidePath(&p, w);
    ok = HostMkdirModeW(w, bits, &err);
  } else {
    ok = HostMkdirMode(p.text, bits, &err);
  }
  if (ok) return x;
  CfHostFailure(err, &p);
  return OOP_NIL;
}

// No standard-name check here, unlike TwfUnlink.
OopType TwfRmdir(OopType x, OopType path) {
  CfPath p;
  CfFetchPath(path, &p);
  int err = 0;
  int ok;
  if (p.wide) {
    wchar_t w[CF_PATH_SIZE];
    CfWidePath(&p, w);
    ok = HostRmdirW(w, &err);
  } else {
    ok = HostRmdir(p.text, &err);
  }
  if (ok) return x;
  CfHostFailure(err, &p);
  return OOP_NIL;
}

OopType TwfUnlink(OopType x, OopType path) {
  CfPath p;
  CfFetchPath(path, &p);
  if (CfStandardName(&p) >= 0) {
    CfSetLastError(CfLastErrorCode(), "Can not remove standard file");
    return OOP_NIL;
  }
  int err = 0;
  int ok;
  if (p.wide) {
    wchar_t w[CF_PATH_SIZE];
    CfWidePath(&p, w);
    ok = HostDeleteFileW(w, &err);
  } else {
    ok = HostDeleteFile(p.text, &err);
  }
  if (ok) return x;
  CfHostFailure(err, &p);
  return OOP_NIL;
}

OopType TwfRename(OopType, OopType oldPath, OopType newPath) {
  CfPath a;
  CfFetchPath(oldPath, &a);
  CfPath b;
  CfFetchPath(newPath, &b);
  // Names of different widths answer nil and set no last error.
  if (a.wide != b.wide) return OOP_NIL;
  // errno is cleared so the code answered comes from this rename: 0 on success, otherwise a mapped
  // runtime code.
  errno = 0;
  if (renameNative(&a, &b) == 0) return CfSmallInt(0);
  return CfSmallInt(HostRuntimeErrFromErrno(errno));
}
