// Client actions on the environment and the session: environment
// variables, version parameters, the client's logger, the socket buffers of
// the session's connection, and the stand-in for a fault in an action.
#include <signal.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "err_num.h"
#include "host_env.h"
#include "host_filename.h"
#include "host_version.h"
#include "host_wide_text.h"
#include "rpc_cfile.h"
#include "rpc_cfile_actions.h"
#include "rpc_exception_filter.h"
#include "rpc_init.h"
#include "rpc_session_table.h"
#include "twk_err_jump.h"
#include "twk_object.h"
#include "twk_oop.h"
#include "twk_symbols.h"

namespace {

constexpr OopType kClassUnicode16 = 158465;
// Size of the buffer for a plain variable or expanded name.
constexpr int kEnvTextSize = 16000;
// Bytes logged per fetch; the chunk buffer has one more byte for the NUL.
constexpr int kLogChunk = 1023;
constexpr int kOptionNameLimit = 32;

bool isSmallInt(OopType oop) {
  return (oop & 7) == 2;
}

// The arithmetic shift keeps the sign: 42 gives 5.
int64_t smallIntValue(OopType oop) {
  return static_cast<int64_t>(oop) >> 3;
}

// Builds a UTF-16 little-endian object: 0x1F600 becomes units D83D DE00, stored as bytes 3D D8 00
// DE.
OopType wideText(const wchar_t *text) {
  std::u16string units;
  for (const wchar_t *p = text; *p != L'\0'; p++) {
    uint32_t c = static_cast<uint32_t>(*p);
    if (c >= 0x10000) {
      c -= 0x10000;
      units.push_back(char16_t(0xD800 + (c >> 10)));
      units.push_back(char16_t(0xDC00 + (c & 0x3FF)));
    } else {
      units.push_back(char16_t(c));
    }
  }
  std::string bytes;
  for (char16_t u : units) {
    bytes.push_back(char(u & 0xFF));
    bytes.push_back(char(u >> 8));
  }
  return TwkNewByteObj(kClassUnicode16, reinterpret_cast<const uint8_t *>(bytes.data()),
                       static_cast<int64_t>(bytes.size()));
}

// The option name for the socket-buffer actions, or 0 when it cannot be
// read (the caller answers its text; no error is raised).
int fetchOptionName(OopType obj, char *out) {
  TwkObjInfoSType info;
  int64_t got = 0;
  out[0] = '\0';
  if (!TwkFetchObjInfo(obj, 1, kOptionNameLimit - 1, &info, reinterpret_cast<uint8_t *>(out),
                       &got) ||
      (info.flagBits & 3) != 1 || info.objSize > kOptionNameLimit - 1) {
    // The pending error is cleared so the failure shows only in the answered text, not as a
    // session error.
    TwkErr(nullptr);
    return 0;
  }
  if (got < 0) got = 0;
  out[got > kOptionNameLimit - 1 ? kOptionNameLimit - 1 : got] = '\0';
  return 1;
}

void logText(const char *text) {
  const TwkTextFn logger = TwkSupSettings().logger;
  // With no logger set the text is dropped.
  if (logger != nullptr) logger(text);
}

}  // namespace

// kind 0 reads a variable and 1 expands a file name; a plain path also takes 2 as an expansion,
// while any other kind, a non-SmallInteger kind or a failed lookup answers nil.
OopType TwfExpandEnvVar(OopType, OopType text, OopType kind) {
  if (!isSmallInt(kind)) return OOP_NIL;
  const int64_t k = smallIntValue(kind);
  CfPath p;
  CfFetchPath(text, &p);
  if (p.wide) {
    wchar_t w[CF_PATH_SIZE];
    CfWidePath(&p, w);
    wchar_t out[HOST_WPATH_BUF_SIZE];
    if (k == 0) {
      if (!HostGetEnvW(w, out, HOST_WPATH_BUF_SIZE)) return OOP_NIL;
    } else if (k == 1) {
      if (!HostExpandFileNameW(w, out)) return OOP_NIL;
    } else {
      return OOP_NIL;
    }
    return wideText(out);
  }
  char out[kEnvTextSize];
  if (k == 0) {
    if (!HostGetEnv(p.text, out, kEnvTextSize)) return OOP_NIL;
  } else if (k == 1 || k == 2) {
    if (!HostExpandFileName(p.text, out, kEnvTextSize)) return OOP_NIL;
  } else {
    return OOP_NIL;
  }
  return CfTextObject(out);
}

OopType TwfSetEnvVar(OopType, OopType name, OopType value) {
  CfPath n;
  CfFetchPath(name, &n);
  CfPath v;
  // A nil value is an empty text of the name's width; the two NULs end it as either plain or wide.
  v.wide = n.wide;
  v.length = 0;
  v.text[0] = '\0';
  v.text[1] = '\0';
  if (value != OOP_NIL) {
    CfFetchPath(value, &v);
    // A value whose width differs from the name's answers nil with nothing set.
    if (v.wide != n.wide) return OOP_NIL;
  }
  int ok;
  if (n.wide) {
    wchar_t wn[CF_PATH_SIZE];
    CfWidePath(&n, wn);
    wchar_t wv[CF_PATH_SIZE];
    CfWidePath(&v, wv);
    ok = HostSetEnvW(wn, wv);  // an empty value removes the variable
  } else {
    ok = HostSetEnv(n.text, v.text);
  }
  return ok ? OOP_TRUE : OOP_NIL;
}

OopType TwfVersionParam(OopType, OopType number) {
  if (!isSmallInt(number)) CfRaise(TWK_ERR_NOT_EXPECTED_CLASS, 2, number, TWK_CLASS_SMALL_INTEGER);
  const int64_t n = smallIntValue(number);
  // The number must fit in 32 bits.
  if (n < INT32_MIN || n > INT32_MAX) CfRaise(TWK_ERR_ARG_RANGE, 1, number);
  VerParam param;
  param.isText = 1;
  param.intValue = 0;
  param.text[0] = '\0';
  if (!VerGetVersionParam(static_cast<int>(n), &param)) {
    // The last code is kept; only the text is replaced.
    CfSetLastError(CfLastErrorCode(), "VerGetVersionParam failed");
    return OOP_NIL;
  }
  if (param.isText) return TwkNewString(param.text);
  return CfSmallInt(param.intValue);
}

OopType TwfTwkLog(OopType x, OopType s) {
  TwkProcessSettings &settings = TwkSupSettings();
  const int32_t savedFlush = settings.loggerFlush;
  // Each chunk is flushed as it is logged; the old setting comes back before every return,
  // including the raise below.
  settings.loggerFlush = 1;
  char chunk[kLogChunk + 1];
  OopType utf8 = OOP_NIL;
  int64_t logged = 0;
  char last = '\0';
  for (;;) {
    const OopType from = utf8 != OOP_NIL ? utf8 : s;
    OopType made = OOP_NIL;
    // Fetches go on from byte logged + 1; only the first may make a converted copy, which the
    // later fetches then read from.
    const int64_t got = TwkFetchUtf8Bytes_(from, logged + 1, reinterpret_cast<uint8_t *>(chunk),
                                           kLogChunk, logged == 0 ? &made : nullptr, 2);
    if (logged == 0 && made != OOP_NIL && made != s) utf8 = made;
    if (got <= 0) break;
    chunk[got] = '\0';
    logText(chunk);
    logged += got;
    last = chunk[got - 1];
    // A short chunk ends the text, e.g. 2,500 bytes log as 1,023, 1,023 and 454.
    if (got < kLogChunk) break;
  }
  // The log always ends on a line break.
  if (logged > 0 && last != '\n') logText("\n");
  if (utf8 != OOP_NIL && (utf8 & 7) == 1) TwkReleaseOops(&utf8, 1);
  if (logged == 0) {
    TwkErr(nullptr);
    const int64_t size = TwkFetchSize_(s);
    TwkErr(nullptr);
    settings.loggerFlush = savedFlush;
    // An empty string logs nothing and is not an error; anything else that gave no bytes is
    // refused as not a String.
    if (size == 0) return x;
    CfRaise(TWK_ERR_NOT_EXPECTED_CLASS, 2, s, TWK_CLASS_STRING);
  }
  settings.loggerFlush = savedFlush;
  return x;
}

OopType TwfTwkGetSocketBufSize(OopType, OopType name) {
  char option[kOptionNameLimit];
  // Failures are answered as text, never raised.
  if (!fetchOptionName(name, option)) return TwkNewString("Error fetching option name");
  char msg[CF_ERROR_TEXT_SIZE];
  msg[0] = '\0';
  const int size = TwkSupGetSocketBufSize(option, msg, sizeof msg);
  if (size < 0) return TwkNewString(msg);
  return CfSmallInt(size);
}

OopType TwfTwkSetSocketBufSize(OopType, OopType name, OopType size) {
  if (!isSmallInt(size)) return TwkNewString("The size argument is not a SmallInteger");
  const int64_t n = smallIntValue(size);
  // An odd size such as 4,097 is refused before the range check.
  if ((n & 1) != 0) return TwkNewString("Buffer size must be an even number.");
  if (n < 1 || n > INT32_MAX) return TwkNewString("Buffer size is out of range");
  char option[kOptionNameLimit];
  if (!fetchOptionName(name, option)) return TwkNewString("Error fetching option name");
  char msg[CF_ERROR_TEXT_SIZE];
  msg[0] = '\0';
  if (!TwkSupSetSocketBufSize(option, static_cast<int>(n), msg, sizeof msg)) {
    return TwkNewString(msg);
  }
  return OOP_TRUE;
}

// Stands in for a processor fault inside a client action: the exception
// filter reports a fault as it would for a real one (its line on standard
// output, the stack trace in the session's trace file or a new temporary
// file), and the action answers its argument instead of passing the fault
// on, which would end the process.
OopType TwfTestClientHandler(OopType x) {
  siginfo_t info;
  memset(&info, 0, sizeof info);
  info.si_signo = SIGSEGV;
  info.si_code = SEGV_MAPERR;
  HostExceptionInfo ep = {SIGSEGV, &info, nullptr};
  // The current source line is passed as the place reported with the fault.
  TwkWindowsExceptionFilter(&ep, __LINE__);
  return x;
}
