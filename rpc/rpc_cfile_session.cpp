// Client files of a session: the map from file objects to records, its
// life from login to the end of the session, and what every action shares:
// the argument readers, raising to the session process and the texts of
// failures.
#include <cerrno>
#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "err_msg.h"
#include "err_num.h"
#include "host_error.h"
#include "rpc_cfile.h"
#include "rpc_cfile_actions.h"
#include "rpc_session_table.h"
#include "rpc_user_action.h"
#include "twk_err_jump.h"
#include "twk_object.h"
#include "twk_oop.h"
#include "twk_oop_map.h"
#include "twk_symbols.h"
#include "twk_user_action.h"
#include "utl_string.h"

namespace {

// Category set on every error CfRaise builds.
constexpr OopType kClientCategory = 231169;
// Class that CfFetchPath tests to treat a path as two-byte units.
constexpr OopType kClassUnicode16 = 158465;
// Class CfTextObject gives to a text that is not all 7-bit.
constexpr OopType kClassByteString = 154113;

int currentSessionId() {
  return TwkSupContext()->sessionIndex;
}

TwkOopMap *mapOf(int id) {
  return static_cast<TwkOopMap *>(TwkSupGetClientFileMap(id));
}

// Used as the walk function of freeSessionMap; each record is closed and freed as its entry goes.
int freeEntry(TwkOopMapEntry *entry, void *, void *) {
  auto *rec = reinterpret_cast<ClientFileRec *>(TwkOopMapEntryGetValue(entry));
  // The entry goes before the record, so that no walk of the map can meet a
  // freed record.
  TwkOopMapEntryDelete(entry);
  if (rec != nullptr) CfFreeRecord(rec);
  return 1;
}

// Detaches the session's map and frees it with every record in it.
void freeSessionMap(int id) {
  TwkOopMap *map = mapOf(id);
  if (map == nullptr) return;
  // The map is detached from the session before the walk, so any lookup made while records are
  // being freed raises for a missing map rather than reaching a half-freed one.
  TwkSupSetClientFileMap(id, nullptr);
  TwkOopMapForeach(map, freeEntry, nullptr, nullptr);
  TwkOopMapDestroy(map);
}

// One client action for the registry: its name, its function and its argument count.
struct Declared {
  const char *name;
  TwkUserActionFn fn;
  int argCount;
};

template <class F>
TwkUserActionFn fnOf(F f) {
  // Casting through a plain function-pointer type lets actions with different argument counts
  // share the registry's one function type.
  return reinterpret_cast<TwkUserActionFn>(reinterpret_cast<void (*)()>(f));
}

}  // namespace

// ---- Life of the maps. ----

int ClientFilesDeclareActions() {
  const Declared actions[] = {
      {"TwfRename", fnOf(TwfRename), 3},
      {"TwfOpen", fnOf(TwfOpen), 4},
      {"TwfAtEnd", fnOf(TwfAtEnd), 1},
      {"TwfClose", fnOf(TwfClose), 1},
      {"TwfFlush", fnOf(TwfFlush), 1},
      {"TwfSync", fnOf(TwfSync), 1},
      {"TwfPosition", fnOf(TwfPosition), 1},
      {"TwfIsOpen", fnOf(TwfIsOpen), 1},
      {"TwfCloseAll", fnOf(TwfCloseAll), 1},
      {"TwfFinalizeAll", fnOf(TwfFinalizeAll), 1},
      {"TwfClassError", fnOf(TwfClassError), 2},
      {"TwfUnlink", fnOf(TwfUnlink), 2},
      {"TwfModTime", fnOf(TwfModTime), 2},
      {"TwfSize", fnOf(TwfSize), 2},
      {"TwfVersionParam", fnOf(TwfVersionParam), 2},
      {"TwfRmdir", fnOf(TwfRmdir), 2},
      {"TwfMkdir", fnOf(TwfMkdir), 3},
      {"TwfIsDir", fnOf(TwfIsDir), 2},
      {"TwfGetC", fnOf(TwfGetC), 1},
      {"TwfPutC", fnOf(TwfPutC), 2},
      {"TwfPrintBytes", fnOf(TwfPrintBytes), 2},
      {"TwfGetLine", fnOf(TwfGetLine), 5},
      {"TwfLoadByteStrings", fnOf(TwfLoadByteStrings), 3},
      {"TwfDirectory", fnOf(TwfDirectory), 3},
      {"TwfFileKind", fnOf(TwfFileKind), 2},
      {"TwfExpandEnvVar", fnOf(TwfExpandEnvVar), 3},
      {"TwfSetEnvVar", fnOf(TwfSetEnvVar), 3},
      {"TwfRead", fnOf(TwfRead), 4},
      {"TwfSeek", fnOf(TwfSeek), 3},
      {"TwfWrite", fnOf(TwfWrite), 4},
      {"TwfCreateStdFile", fnOf(TwfCreateStdFile), 2},
      {"TwfGetFileDesc", fnOf(TwfGetFileDesc), 1},
      {"TwfErrorString", fnOf(TwfErrorString), 1},
      {"TwfErrorCode", fnOf(TwfErrorCode), 1},
      {"TwfTwkLog", fnOf(TwfTwkLog), 2},
      {"TwfClientFinalize", fnOf(TwfClientFinalize), 1},
      {"TwfAllValidFileModes", fnOf(TwfAllValidFileModes), 2},
      {"TwfIsCompressed", fnOf(TwfIsCompressed), 1},
      {"TwfTwkGetSocketBufSize", fnOf(TwfTwkGetSocketBufSize), 2},
      {"TwfTwkSetSocketBufSize", fnOf(TwfTwkSetSocketBufSize), 3},
      {"TwfLock", fnOf(TwfLock), 5},
      {"TwfUnlock", fnOf(TwfUnlock), 3},
      {"TwfLockQuery", fnOf(TwfLockQuery), 4},
      {"TwfTestClientHandler", fnOf(TwfTestClientHandler), 1},
  };
  // Keeps the table at its 44 actions.
  static_assert(sizeof actions / sizeof actions[0] == 44);
  // Stays 1 only if every action was either already registered as it is here or declared without
  // failure.
  int all = 1;
  for (const Declared &a : actions) {
    // Already ours (an initialisation after a shut-down: the registry is
    // never emptied): nothing to declare.
    const TwkUserActionRec *had = TwkActFind(a.name);
    if (had != nullptr && had->function == a.fn && had->argCount == a.argCount) continue;
    // Flags 6: not declared to the session process at login (it knows them).
    all &= TwkDeclareAction(a.name, a.fn, a.argCount, 6, 1) != 0 ? 1 : 0;
  }
  // The process-wide last error starts cleared.
  CfClearLastError();
  return all;
}

void ClientFilesInitSession(int sessionId) {
  // A map left from an earlier use of this session index is freed first, so a reused index starts
  // with no files.
  freeSessionMap(sessionId);
  TwkSupSetClientFileMap(sessionId, TwkOopMapCreate());
}

void ClientFilesCloseSession(int sessionId) {
  freeSessionMap(sessionId);
}

TwkOopMap *CfCurrentMap() {
  const int id = currentSessionId();
  TwkOopMap *map = mapOf(id);
  // A session with no map (not started or already closed) raises; CfRaise never returns.
  if (map == nullptr) CfRaise(TWK_ERR_BAD_SESSION, 1, CfSmallInt(id));
  return map;
}

// hasEntry tells an unknown object from a known but closed one: a closed file answers null with
// hasEntry 1.
ClientFileRec *CfFindEntry(OopType file, int *hasEntry) {
  *hasEntry = 0;
  if (file == OOP_NIL) return nullptr;
  TwkOopMapEntry *e = TwkOopMapEntryFind(CfCurrentMap(), file);
  if (e == nullptr) return nullptr;
  *hasEntry = 1;
  auto *rec = reinterpret_cast<ClientFileRec *>(TwkOopMapEntryGetValue(e));
  if (rec == nullptr) return nullptr;
  if (rec->compressed ? rec->gz == nullptr : rec->stream == nullptr) return nullptr;
  return rec;
}

ClientFileRec *CfFind(OopType file) {
  int hasEntry = 0;
  ClientFileRec *rec = CfFindEntry(file, &hasEntry);
  // A nil file answers null without raising; a file never registered raises; a registered but
  // closed file answers null.
  if (file != OOP_NIL && !hasEntry) CfRaise(TWK_ERR_NO_FILE_ENTRY, 1, file);
  return rec;
}

void CfFreeRecord(ClientFileRec *rec) {
  CfClose(rec);
  free(rec->errorText);
  free(rec);
}

// Answers SmallInteger 1 when a new record is made and 2 when an existing one is reused; on any
// failure the new streams are closed before raising, so they are never left open.
OopType CfRegister(OopType file, FILE *stream, gzFile gz, int standard, const char *mode) {
  TwkOopMap *map = CfCurrentMap();
  TwkOopMapEntry *e = TwkOopMapEntryFind(map, file);
  ClientFileRec *rec =
      e != nullptr ? reinterpret_cast<ClientFileRec *>(TwkOopMapEntryGetValue(e)) : nullptr;
  OopType answer = CfSmallInt(2);
  if (rec != nullptr) {
    // The old stream goes through the record's own close: a standard record
    // closes only its copy of the descriptor.
    CfClose(rec);
  } else {
    rec = static_cast<ClientFileRec *>(calloc(1, sizeof(ClientFileRec)));
    if (rec == nullptr) {
      if (stream != nullptr) fclose(stream);
      if (gz != nullptr) gzclose(gz);
      CfRaise(TWK_ERR_NO_MEMORY, 0);
    }
    // An entry that exists but holds no record is reused rather than added again.
    if (e == nullptr) e = TwkOopMapEntryAdd(map, file, 0, nullptr);
    if (e == nullptr) {
      free(rec);
      if (stream != nullptr) fclose(stream);
      if (gz != nullptr) gzclose(gz);
      CfRaise(TWK_ERR_NO_MEMORY, 0);
    }
    TwkOopMapEntrySetValue(e, reinterpret_cast<intptr_t>(rec));
    answer = CfSmallInt(1);
  }
  CfRecInit(rec, file, stream, gz, standard, mode);
  return answer;
}

// ---- Raising and texts. ----

void CfRaise(int number, int argCount, OopType a, OopType b, OopType c) {
  TwkErrorSType err;
  TwkErrorRecordFillClient(&err, number, nullptr);
  err.category = kClientCategory;
  err.context = OOP_NIL;
  err.exceptionObj = OOP_NIL;
  const OopType args[3] = {a, b, c};
  // At most three arguments are passed; e.g. an argCount of 5 passes a, b and c.
  err.argCount = argCount < 0 ? 0 : (argCount > 3 ? 3 : argCount);
  for (int i = 0; i < err.argCount; i++) err.args[i] = args[i];
  TwkRaiseException(&err);
  // Only reached outside a running action (a direct call in a test): the
  // caller must not go on with a bad argument.
  abort();
}

void CfRaiseSessionError(OopType obj) {
  TwkErrorSType err;
  // An error pending from the session is raised as it stands; only without one is obj reported as
  // not a String.
  if (TwkErr(&err)) {
    TwkRaiseException(&err);
    abort();
  }
  CfRaise(TWK_ERR_NOT_EXPECTED_CLASS, 2, obj, TWK_CLASS_STRING);
}

void CfHostFailure(int32_t code, const CfPath *path) {
  char codeText[CF_LAST_ERROR_SIZE];
  HostErrCodeText(&code, codeText, sizeof codeText);
  char text[CF_LAST_ERROR_SIZE];
  // A wide path's bytes are UTF-16, so the text names it by its object number instead.
  if (path->wide) {
    snprintf(text, sizeof text, "%s : pathOop %" PRIu64, codeText, path->oop);
  } else {
    snprintf(text, sizeof text, "%s : %s", codeText, path->text);
  }
  CfSetLastError(code, text);
}

int CfMapAlive() {
  return mapOf(currentSessionId()) != nullptr ? 1 : 0;
}

void CfSessionErrorTo(ClientFileRec *rec, const TwkErrorSType *err) {
  // A fatal error ends the session, and its release frees every record.
  if (!CfMapAlive()) rec = nullptr;
  char text[CF_LAST_ERROR_SIZE];
  snprintf(text, sizeof text, "Tarnwell TWK error %d, message: %s", err->number, err->message);
  if (rec == nullptr) {
    CfSetLastError(err->number, text);
    return;
  }
  rec->errorCode = err->number;
  // A text already on the record is kept; only the code is replaced.
  if (rec->errorText == nullptr || rec->errorText[0] == '\0') {
    CfRecSetError(rec, err->number, text);
  }
}

// ---- Arguments. ----

void CfFetchPath(OopType path, CfPath *out) {
  out->oop = path;
  out->wide = 0;
  out->length = 0;
  out->text[0] = '\0';
  if (TwkIsKindOfClass(path, kClassUnicode16)) {
    out->wide = 1;
    // Two bytes are held back for the two NULs that end a wide text.
    const int64_t n =
        TwkFetchBytes_(path, 1, reinterpret_cast<uint8_t *>(out->text), CF_PATH_SIZE - 2);
    // A length that fills that space, or is odd (7 bytes, say), is refused as out of range.
    if (n >= CF_PATH_SIZE - 2 || (n & 1) != 0) CfRaise(TWK_ERR_ARG_RANGE, 1, path);
    out->length = n;
    out->text[n] = '\0';
    out->text[n + 1] = '\0';
    return;
  }
  OopType utf8 = OOP_NIL;
  const int64_t n =
      TwkFetchUtf8Bytes_(path, 1, reinterpret_cast<uint8_t *>(out->text), CF_PATH_SIZE, &utf8, 0);
  // A converted copy made by this fetch is released once its bytes are read.
  if (utf8 != OOP_NIL && utf8 != path && (utf8 & 7) == 1) TwkReleaseOops(&utf8, 1);
  if (n >= CF_PATH_SIZE) CfRaise(TWK_ERR_ARG_RANGE, 1, path);
  if (n <= 0) {
    TwkErrorSType err;
    const int failed = TwkErr(&err);
    // An empty object is an argument error, and any error pending from the fetch is cleared first;
    // otherwise a pending session error is raised as it stands.
    if (TwkFetchSize_(path) == 0) {
      TwkErr(nullptr);
      CfRaise(TWK_ERR_ARGUMENT, 1, path);
    }
    if (failed) {
      TwkRaiseException(&err);
      abort();
    }
    CfRaise(TWK_ERR_ARGUMENT, 1, path);
  }
  out->length = n;
  out->text[n] = '\0';
  // A NUL inside the name would name another file than the object does.
  if (strlen(out->text) != static_cast<size_t>(n)) CfRaise(TWK_ERR_ARG_RANGE, 1, path);
}

int CfStandardName(const CfPath *path) {
  // Answers 0, 1 or 2 for the names stdin, stdout and stderr and -1 for anything else; a wide path
  // never matches.
  if (path->wide) return -1;
  if (strcmp(path->text, "stdin") == 0) return 0;
  if (strcmp(path->text, "stdout") == 0) return 1;
  if (strcmp(path->text, "stderr") == 0) return 2;
  return -1;
}

void CfWidePath(const CfPath *path, wchar_t *out) {
  const auto *p = reinterpret_cast<const uint8_t *>(path->text);
  const int64_t units = path->length / 2;
  int64_t o = 0;
  // Output stops at CF_PATH_SIZE - 1 characters, leaving room for the final NUL.
  for (int64_t i = 0; i < units && o < CF_PATH_SIZE - 1; i++) {
    // Units are little-endian; a high surrogate followed by a low one becomes one character, e.g.
    // D83D DE00 gives 0x1F600. An unpaired surrogate is copied as it is.
    uint32_t u = p[2 * i] | (uint32_t(p[2 * i + 1]) << 8);
    if (u >= 0xD800 && u < 0xDC00 && i + 1 < units) {
      const uint32_t lo = p[2 * i + 2] | (uint32_t(p[2 * i + 3]) << 8);
      if (lo >= 0xDC00 && lo < 0xE000) {
        u = 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
        i++;
      }
    }
    out[o++] = static_cast<wchar_t>(u);
  }
  out[o] = L'\0';
}

void CfFetchOption(OopType obj, int limit, char *out) {
  TwkObjInfoSType info;
  int64_t got = 0;
  out[0] = '\0';
  // At most limit - 1 bytes are fetched, so out always has room for its NUL.
  if (!TwkFetchObjInfo(obj, 1, limit - 1, &info, reinterpret_cast<uint8_t *>(out), &got)) {
    CfRaiseSessionError(obj);
  }
  // An object whose low two format bits are not 1 is refused as not a String; one longer than
  // limit - 1 bytes is out of range.
  if ((info.flagBits & 3) != 1) CfRaise(TWK_ERR_NOT_EXPECTED_CLASS, 2, obj, TWK_CLASS_STRING);
  if (info.objSize > limit - 1) CfRaise(TWK_ERR_ARG_RANGE, 1, obj);
  if (got < 0) got = 0;
  if (got > limit - 1) got = limit - 1;
  out[got] = '\0';
}

// ---- Answers. ----

OopType CfSmallInt(int64_t value) {
  // The value is shifted left by 3 and tagged 2, e.g. 5 becomes 42; isSmallInt and smallIntValue
  // undo this.
  return static_cast<OopType>(value) * 8 + 2;
}

OopType CfBool(int value) {
  return value ? OOP_TRUE : OOP_FALSE;
}

OopType CfTextObject(const char *text) {
  size_t n = 0;
  if (TwkAll7Bit(text, &n)) return TwkNewString(text);
  return TwkNewByteObj(kClassByteString, reinterpret_cast<const uint8_t *>(text),
                       static_cast<int64_t>(n));
}

