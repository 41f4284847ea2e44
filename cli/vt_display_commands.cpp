// The commands that steer or exist only for the object display: DISPLAY,
// OMIT, LEVEL, LIMIT, OBJECT and its variants, INSPECT and DUMPOBJ.
#include <cctype>
#include <cinttypes>
#include <cstdio>

#include "twk_err_jump.h"
#include "twk_messages.h"
#include "twk_object.h"
#include "twk_oop.h"
#include "twk_settings.h"
#include "vt_commands.h"
#include "vt_exception.h"
#include "vt_code_session.h"
#include "vt_library.h"
#include "vt_objects.h"
#include "vt_state.h"
#include "vt_tool.h"
#include "vt_text.h"

namespace {

// Compared with the class fetched for each DUMPOBJ element; a match turns the byte display off for
// that element only.
constexpr OopType kSymbolLikeClass = 209409;
// The tool's execution flags (none of its own) plus 1, as RUN sends.
constexpr int32_t kExecutionFlags = 1;
// Returned by "_unsafeAt:" once the index passes the last element; both DUMPOBJ loops stop when
// they see it.
constexpr OopType kEndOfElements = 276;
// Caps the counting loop in DUMPOBJ, so at most 2500 elements are counted or listed.
constexpr int64_t kDumpObjMaxElements = 2500;
// These bounds match the signed values that fit above the three tag bits: max is
// 1152921504606846975; min is its negation minus one.
constexpr int64_t kSmallIntegerMax = (int64_t(1) << 60) - 1;
constexpr int64_t kSmallIntegerMin = -(int64_t(1) << 60);

// True when word is a non-empty prefix of keyword: "DIS" matches "DISPLAY", while "" and
// "DISPLAYX" do not. Callers test keywords in order, so the first keyword that matches wins.
bool leadingPartOf(const std::string &word, const char *keyword) {
  std::string k = keyword;
  return !word.empty() && word.size() <= k.size() && k.compare(0, word.size(), word) == 0;
}

// Builds the display parameters for a top-level object from the current settings. Callers then
// override single fields, such as bytesMode or showHeader.
VtDisplayParams topParams(int level, bool oneBased) {
  VtDisplaySettings &s = VtDisplay();
  VtDisplayParams p;
  p.level = level;
  p.showHeader = s.oops;
  p.bytesMode = s.bytesMode;
  p.oneBased = oneBased;
  // Server calls are turned off while TwkDllDbInConversion reports true.
  p.serverCalls = !TwkDllDbInConversion();
  return p;
}

// Reads the number after "at:" (within the SmallInteger range).
int64_t indexArgument() {
  // Only a sign or a digit may start the argument; anything else, or the end of the line, ends the
  // command through VtCommandFailed.
  VtTool &t = Vt();
  if (VtAtLineEnd() || std::string("+-0123456789").find(t.commandText.text[t.commandText.pos]) ==
                           std::string::npos) {
    VtCommandFailed("Expected a numeric argument.\n");
  }
  VtNextToken(true);
  int64_t value = 0;
  std::string message;
  if (!VtParseSignedInt(t.token.text, &value, &message) || value < kSmallIntegerMin ||
      value > kSmallIntegerMax) {
    VtCommandFailed("number is too big\n");
  }
  return value;
}

// Handles "at: n put: spec" for OBJECT. The object's implementation picks how the value is
// written, and every refusal unwinds through VtCommandFailed.
void storeInto(OopType obj, int impl, int64_t index) {
  if (impl == TWK_IMPL_NSC) {
    VtCommandFailed("You can't use at:put: on a Non-Sequenceable Collection.\n");
  }
  if (impl == TWK_IMPL_SPECIAL) {
    VtCommandFailed("You can't use at:put: on objects with SPECIAL implementation.\n");
  }
  VtObjectSpec value;
  VtParseObjectSpec(true, &value);
  OopType v = value.object;
  // In pointer objects the value is stored as it is. Byte objects accept only the forms tested
  // below.
  if (impl == TWK_IMPL_POINTERS) {
    TwkStoreOop(obj, index, v);
    VtCheckTwkErr();
  } else if ((v & 0xFF) == 0x1C) {
    TwkStoreByte(obj, index, static_cast<uint8_t>(v >> 8));
    VtCheckTwkErr();
  } else if ((v & 7) == 2) {
    int64_t n = static_cast<int64_t>(v) >> 3;
    if (n > 255) {
      char text[160];
      std::snprintf(
          text, sizeof text,
          "The integer %" PRId64 " is too big to store as a byte in object %" PRIu64 ".\n", n, obj);
      VtCommandFailed(text);
    }
    TwkStoreByte(obj, index, static_cast<uint8_t>(n));
    VtCheckTwkErr();
  } else if ((v & 7) == 1 && TwkFetchObjImpl(v) == TWK_IMPL_BYTES) {
    uint8_t piece[1024];
    for (int64_t offset = 1;; offset += 1024) {
      int64_t n = TwkFetchBytes_(v, offset, piece, sizeof piece);
      VtCheckTwkErr();
      if (n <= 0) {
        break;
      }
      TwkStoreBytesInstanceOf(OOP_NIL, obj, index + offset - 1, piece, n);
      VtCheckTwkErr();
      if (n < static_cast<int64_t>(sizeof piece)) {
        break;
      }
    }
  } else {
    VtCheckTwkErr();
    char text[160];
    std::snprintf(text, sizeof text,
                  "unknown command: cannot store object %" PRIu64 " into byte object %" PRIu64, v,
                  obj);
    VtCommandFailed(text);
  }
  // Runs after every successful store, so an interrupt can end the command here.
  VtCheckInterruptForDisplay();
}

}  // namespace

// A function-local static, created on first use and shared by every display command. Changes made
// by DISPLAY, OMIT, LEVEL and LIMIT persist for later commands.
VtDisplaySettings &VtDisplay() {
  static VtDisplaySettings settings;
  return settings;
}

// Handles DISPLAY when display is true and OMIT otherwise. The order of the tests settles short
// words: "B" means BYTES, "D" means DECIMALBYTES rather than DEPRECATED, and "O" means ORIGIN
// rather than OOPS.
void VtDisplayOptionCommand(bool display) {
  VtTool &t = Vt();
  VtDisplaySettings &s = VtDisplay();
  VtNextToken(true);
  const std::string word = VtUpperWord(t.token.text);
  const std::string cmd = display ? "DISPLAY" : "OMIT";
  if (leadingPartOf(word, "BYTES") || leadingPartOf(word, "BYTEVALUES")) {
    s.bytesMode = display ? 1 : 0;
  } else if (leadingPartOf(word, "DECIMALBYTES")) {
    s.bytesMode = display ? 2 : 0;
  } else if (leadingPartOf(word, "CLASSOOPS") || leadingPartOf(word, "ALLOOPS")) {
    s.classOops = display;
    s.stackTemps = display;
    // DISPLAY CLASSOOPS also turns oops on. OMIT CLASSOOPS leaves oops as it was.
    if (display) {
      s.oops = true;
    }
  } else if (leadingPartOf(word, "DEPRECATED")) {
    s.deprecated = display;
  } else if (leadingPartOf(word, "ERRORCHECK")) {
    VtSetChecking(display, false);
  } else if (leadingPartOf(word, "FLUSHOUTPUT")) {
    TwkSetLoggerFlush(display ? 1 : 0);
  } else if (leadingPartOf(word, "NAMES")) {
    s.names = display;
  } else if (leadingPartOf(word, "ORIGIN")) {
    s.origin = display;
  } else if (leadingPartOf(word, "OOPS")) {
    s.oops = display;
  } else if (word[0] == 'P') {
    if (word.size() >= 8 && leadingPartOf(word, "PAUSEONERROR")) {
      // Pausing is only turned on while input comes from a terminal at the outermost input level.
      t.pauseOnError = display && VtInputIsTerminal();
    } else if (word.size() >= 8 && leadingPartOf(word, "PAUSEONWARNING")) {
      t.pauseOnWarning = display && VtInputIsTerminal();
    } else if (word.size() >= 2 && leadingPartOf(word, "PUSHONLY")) {
      bool before = s.pushOnlyOmitted;
      s.pushOnlyOmitted = !display;
      // Acts only when PUSHONLY passes from shown to omitted. Repeating OMIT PUSHONLY does nothing
      // further.
      if (!display && !before) {
        if (!t.echo) {
          VtWrite("OMIT PUSHONLY\n");
        }
        // A -S script that hid its output with ONLY shows it again, as
        // after an interrupt.
        if (VtScriptOnStack()) {
          VtForceEcho(2);
        }
      }
    } else {
      VtPrintErrorLine(OOP_ILLEGAL, "error: option to " + cmd +
                                        " must be one of PAUSEONERROR PAUSEONWARNING PUSHONLY\n");
    }
  } else if (leadingPartOf(word, "RESULTCHECK")) {
    VtSetChecking(display, true);
  } else if (word == "STRUCT") {
    s.structMode = display;
  } else if (word == "STACKTEMPS") {
    s.stackTemps = display;
  } else if (leadingPartOf(word, "ZEROBASED")) {
    s.oneBased = !display;
  } else if (word == "VERSIONEDCLASSNAMES") {
    s.versionedClassNames = display;
  } else {
    // An unknown option is reported through VtPrintErrorLine, without unwinding. The copy into the
    // code state below still runs.
    VtPrintErrorLine(OOP_ILLEGAL, "unknown " + cmd + " option: " + t.token.text + "\n");
  }
  // The code commands read these three from their own record.
  VtCodeState &c = VtCode();
  c.classOops = s.classOops;
  c.deprecated = s.deprecated;
  c.origin = s.origin;
}

// Sets the display depth used by OBJECT. An argument outside 0 to 10000 is reported, and the old
// level is kept.
void VtLevelCommand() {
  VtTool &t = Vt();
  if (VtAtLineEnd() || std::string("+-0123456789").find(t.commandText.text[t.commandText.pos]) ==
                           std::string::npos) {
    VtCommandFailed("Expected a numeric argument.\n");
  }
  VtNextToken(true);
  int64_t n = VtParseInteger(t.token.text);
  if (n < 0 || n > 10000) {
    VtPrintErrorLine(OOP_ILLEGAL, "The size for LEVEL is illegal.\n");
    return;
  }
  VtDisplay().level = static_cast<int>(n);
}

// Handles "LIMIT [kind] n". The kind word is read only when the text does not start with a digit;
// without it, BYTES is meant.
void VtLimitCommand() {
  VtTool &t = Vt();
  VtDisplaySettings &s = VtDisplay();
  std::string kind = "BYTES";
  if (!VtAtLineEnd() &&
      !std::isdigit(static_cast<unsigned char>(t.commandText.text[t.commandText.pos]))) {
    VtNextToken(true);
    std::string word = VtUpperWord(t.token.text);
    if (leadingPartOf(word, "OOPS")) {
      kind = "OOPS";
    } else if (leadingPartOf(word, "BYTES")) {
      kind = "BYTES";
    } else if (word == "LEV1BYTES" || word == "LEV2OOPS") {
      kind = word;
    } else {
      VtCommandFailed("The option in the LIMIT command is illegal.\n");
    }
  }
  if (VtAtLineEnd() || std::string("+-0123456789").find(t.commandText.text[t.commandText.pos]) ==
                           std::string::npos) {
    VtCommandFailed("Expected a numeric argument.\n");
  }
  VtNextToken(true);
  int64_t n = VtParseInteger(t.token.text);
  if (n < 0) {
    VtPrintErrorLine(OOP_ILLEGAL, "The size for LIMIT is illegal.\n");
    return;
  }
  if (kind == "OOPS") {
    s.oopLimit = n;
  } else if (kind == "LEV2OOPS") {
    s.lev2OopLimit = n;
  } else if (kind == "LEV1BYTES") {
    s.lev1ByteLimit = n;
  } else {
    s.byteLimit = n;
    // A byte limit of 1 or more also lowers the first-level byte limit when that limit is larger.
    // With lev1ByteLimit 500, "LIMIT BYTES 100" sets both to 100, while "LIMIT 0" leaves 500.
    if (n >= 1 && n < s.lev1ByteLimit) {
      s.lev1ByteLimit = n;
    }
  }
}

// Handles OBJECT and its four fixed-format variants. For OBJECT, a chain of "at: n" clauses walks
// into the object, and "put:" ends the chain with a store.
void VtObjectCommand(int code) {
  VtTool &t = Vt();
  VtDisplaySettings &s = VtDisplay();
  VtObjectSpec spec;
  VtParseObjectSpec(true, &spec);
  OopType obj = spec.object;
  int impl = TwkFetchObjImpl(obj);
  VtCheckTwkErr();
  if (code == VT_CMD_OBJECT) {
    while (!VtAtLineEnd()) {
      // Counted from the start of the line the command begins.
      size_t position = t.commandWord.text.size() + t.commandText.pos + 1;
      VtNextToken(true);
      if (!leadingPartOf(VtUpperWord(t.token.text), "AT:")) {
        VtCommandFailed("The keyword 'at:' was expected at position " + std::to_string(position) +
                        ".\n");
      }
      int64_t index = indexArgument();
      size_t before = t.commandText.pos;
      // The following word is peeked. If it is not "put:", the read position is restored so the
      // next "at:" can be read.
      if (VtNextToken(false) && leadingPartOf(VtUpperWord(t.token.text), "PUT:")) {
        storeInto(obj, impl, index);
        break;
      }
      t.commandText.pos = before;
      if (impl == TWK_IMPL_BYTES) {
        uint8_t byte = TwkFetchByte(obj, index);
        VtCheckTwkErr();
        // Fetching from a byte object yields the byte in its immediate encoding. For example, byte
        // 65 becomes 16668.
        obj = (static_cast<OopType>(byte) << 8) | 0x1C;
      } else if (impl == TWK_IMPL_SPECIAL) {
        VtCommandFailed("You can't use 'at:' on special objects.\n");
      } else {
        obj = TwkFetchOop(obj, index);
        VtCheckTwkErr();
      }
      impl = TwkFetchObjImpl(obj);
      VtCheckTwkErr();
    }
  }
  VtSetLastResult(obj);
  // OBJECT follows the LEVEL and ZEROBASED settings. OBJ1 and OBJ1Z display one level, OBJ2 and
  // OBJ2Z display two, and only the variants without Z count from one.
  int level = code == VT_CMD_OBJECT ? s.level : code == VT_CMD_OBJ1 || code == VT_CMD_OBJ1Z ? 1 : 2;
  bool oneBased = code == VT_CMD_OBJECT ? s.oneBased : code == VT_CMD_OBJ1 || code == VT_CMD_OBJ2;
  vtOutputColumn = 0;
  VtDisplayObject(obj, topParams(level, oneBased));
  VtWrite("\n");
  vtOutputColumn = 0;
  // Passing VT_OOP_TRUE lets any active expectation check the command's outcome.
  VtPrintErrorLine(VT_OOP_TRUE, "");
}

// Sends "describe" to the object and shows the reply one level deep, indented three columns, with
// no header and no byte display.
void VtInspectCommand() {
  VtTool &t = Vt();
  VtObjectSpec spec;
  VtParseObjectSpec(true, &spec);
  VtExecutionScope executing;
  OopType description = TwkPerformNoDebug_(spec.object, "describe", nullptr, 0, kExecutionFlags,
                                           static_cast<uint16_t>(t.compileEnv));
  VtCheckTwkErr();
  // The execution scope ends before the display, so displaying is not counted as running code.
  executing.end();
  VtSetLastResult(description);
  VtWrite("   ");
  vtOutputColumn = 3;
  VtDisplayParams p = topParams(0, false);
  p.showHeader = false;
  p.bytesMode = 0;
  VtDisplayObject(description, p);
  VtWrite("\n");
  vtOutputColumn = 0;
  VtPrintErrorLine(VT_OOP_TRUE, "");
}

// Shows the object, then lists its elements one per line. When oopLimit is neither 0 nor at least
// the count, the list is shortened to its first eight and last five elements.
void VtDumpObjCommand() {
  VtDisplaySettings &s = VtDisplay();
  VtObjectSpec spec;
  VtParseObjectSpec(true, &spec);
  OopType obj = spec.object;
  struct Flag {
    // Clears the running flag on every exit, including the unwinding caused by VtCommandFailed or
    // a library error.
    ~Flag() { VtDisplay().dumpObjRunning = false; }
  } clearAtEnd;
  s.dumpObjRunning = true;
  VtDisplayParams p = topParams(0, true);
  p.bytesMode = 0;
  vtOutputColumn = 0;
  VtDisplayObject(obj, p);
  VtWrite("\n");
  vtOutputColumn = 0;
  int64_t count = 0;
  // Elements are only counted for objects tagged 1. For any other object count stays 0, and only
  // the object itself is shown.
  if ((obj & 7) == 1) {
    for (int64_t j = 1; j <= kDumpObjMaxElements; ++j) {
      OopType index = (static_cast<OopType>(j) << 3) | 2;
      OopType element = TwkPerform(obj, "_unsafeAt:", &index, 1);
      VtCheckTwkErr();
      if (element == kEndOfElements) {
        break;
      }
      count = j;
    }
  }
  bool skipped = false;
  for (int64_t j = 1; j <= count; ++j) {
    // With count 20 and oopLimit 10, elements 1 to 8 and 16 to 20 are listed. Element 16 is
    // prefixed with ".." because 9 to 15 were skipped.
    if (!(j < 9 || j > count - 5 || s.oopLimit == 0 || s.oopLimit >= count)) {
      skipped = true;
      continue;
    }
    VtWrite(std::string(skipped ? ".." : "  ") + "#" + std::to_string(j) + " ");
    skipped = false;
    OopType index = (static_cast<OopType>(j) << 3) | 2;
    OopType element = TwkPerform(obj, "_unsafeAt:", &index, 1);
    VtCheckTwkErr();
    if (element == kEndOfElements) {
      break;
    }
    try {
      VtDisplayParams e = topParams(0, true);
      OopType cls = TwkFetchClass(element);
      TwkErr(nullptr);
      e.bytesMode = cls == kSymbolLikeClass ? 0 : s.bytesMode;
      VtDisplayObject(element, e);
    } catch (const VtrException &ex) {
      if (ex.kind != VT_EXC_LIBRARY) {
        throw;
      }
      TwkErrorSType dropped;
      VtTakeHeldError(&dropped);
      VtResetErrorRecord();
    }
    // Each element is queued for release after it is shown.
    VtQueueRelease(element);
    VtWrite("\n");
    vtOutputColumn = 0;
  }
  VtFlushOutputs(Vt().outTop);
  VtFlushAll();
  VtPrintErrorLine(VT_OOP_TRUE, "");
}

// Returns false for codes it does not handle, so that VtDispatchCommand can try its other handler
// groups in turn.
bool VtDispatchObjectCommand(int code) {
  switch (code) {
    case VT_CMD_DEFINE:
      VtDefineCommand();
      return true;
    case VT_CMD_DISPLAY:
    case VT_CMD_OMIT:
      VtDisplayOptionCommand(code == VT_CMD_DISPLAY);
      return true;
    case VT_CMD_LEVEL:
      VtLevelCommand();
      return true;
    case VT_CMD_LIMIT:
      VtLimitCommand();
      return true;
    case VT_CMD_OBJECT:
    case VT_CMD_OBJ1:
    case VT_CMD_OBJ2:
    case VT_CMD_OBJ1Z:
    case VT_CMD_OBJ2Z:
      VtObjectCommand(code);
      return true;
    case VT_CMD_INSPECT:
      VtInspectCommand();
      return true;
    case VT_CMD_DUMPOBJ:
      VtDumpObjCommand();
      return true;
    case VT_CMD_STATUS:
      VtStatusCommand();
      return true;
    default:
      return false;
  }
}
