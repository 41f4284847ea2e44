// The object display: one recursive routine that asks the session process
// about an object (its information, its elements, a few messages) and
// writes the header, the value and the components through a printer.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <vector>

#include "err_num.h"
#include "twk_err_jump.h"
#include "twk_error.h"
#include "twk_messages.h"
#include "twk_object.h"
#include "twk_oop.h"
#include "twk_settings.h"
#include "twk_symbols.h"
#include "vt_exception.h"
#include "vt_library.h"
#include "vt_objects.h"
#include "vt_state.h"
#include "vt_tool.h"

// Column of the next character on the current output line. out() keeps it up to date, and it is
// reset to 0 around each whole display, on an interrupt and before a failure message. The byte
// display reads it as the column at which a nested text starts.
int64_t vtOutputColumn = 0;

namespace {

constexpr OopType kBoolean = 68097;
constexpr OopType kCharacter = 68353;
constexpr OopType kSmallInteger = 74241;
constexpr OopType kUndefinedObject = 76289;
constexpr OopType kJisCharacter = 81921;
constexpr OopType kStringKind = 80385;
constexpr OopType kWordsShown = 73729;
constexpr OopType kNumber = 71937;
constexpr OopType kByteArray = 103425;
constexpr OopType kTextClasses[] = {74753, 110849, 143873, 144129, 144385, 144641, 70657, 209409};
// The class's instance-variable names are fetched at most this many.
constexpr int64_t kMaxNamesFetched = 2034;

// Why an object's information could not be read. failureText gives each case the closing text of
// the bracketed message. NO_SESSION is the only one that ends the whole display.
enum Failure { OK = 0, NO_READ = 1, NO_OBJECT = 2, ACCESS = 3, PROTECTED = 4, NO_SESSION = 5 };

std::string u64(uint64_t v) {
  char b[32];
  std::snprintf(b, sizeof b, "%" PRIu64, v);
  return b;
}

std::string i64(int64_t v) {
  char b[32];
  std::snprintf(b, sizeof b, "%" PRId64, v);
  return b;
}

// Builds an immediate small integer: the value shifted left three bits with low bits 2. For
// example, 5 gives 42. VtBytesPerWordOf and the SmallInteger case of VtDisplayObject undo this
// with a right shift of three.
OopType smallInt(int64_t v) {
  return (static_cast<OopType>(v) << 3) | 2;
}

// Sends the text to the printer and tracks the column. Text containing a newline sets the column
// to the count after its last newline, so "ab\ncd" leaves 2; otherwise the length is added. Empty
// text never reaches the printer.
void out(const VtDisplayParams &p, const std::string &text) {
  if (text.empty()) {
    return;
  }
  p.printer(text);
  size_t nl = text.rfind('\n');
  if (nl == std::string::npos) {
    vtOutputColumn += static_cast<int64_t>(text.size());
  } else {
    vtOutputColumn = static_cast<int64_t>(text.size() - nl - 1);
  }
}

// A message send whose error record is checked at once. TwkPerform calls that must survive a
// failure are made directly instead, and they test for a nil answer.
OopType send(OopType receiver, const char *selector, const OopType *args = nullptr,
             int32_t count = 0) {
  OopType answer = TwkPerform(receiver, selector, args, count);
  VtCheckTwkErr();
  return answer;
}

bool kindOf(OopType obj, OopType cls) {
  BoolType yes = TwkIsKindOf(obj, cls);
  VtCheckTwkErr();
  return yes != 0;
}

// The outcome of the object-information fetch.  A failure of another
// category than the client's lets the display go on: with a cleared record,
// never with fields left from an earlier fetch.
Failure fetchObjInfo(OopType obj, TwkObjInfoSType *info) {
  *info = TwkObjInfoSType();
  if (TwkFetchObjInfo(obj, 0, 0, info, nullptr, nullptr)) {
    return OK;
  }
  *info = TwkObjInfoSType();
  info->objClass = OOP_NIL;
  TwkErrorSType e;
  std::memset(&e, 0, sizeof e);
  // The fetch failed but no error is recorded: this is reported as a missing object.
  if (!TwkErr(&e)) {
    return NO_OBJECT;
  }
  Failure f = OK;
  if (e.category == VT_ERROR_CATEGORY) {
    // Errors 4000 to 4999 of the tool's category mean the session is gone. The error is put back
    // and the caller aborts the display.
    if (e.number >= 4000 && e.number <= 4999) {
      VtRestoreHeldError(e);
      return NO_SESSION;
    }
    f = e.number == TWK_ERR_OBJ_NOT_EXIST   ? NO_OBJECT
        : e.number == TWK_ERR_NO_READ_AUTH  ? NO_READ
        : e.number == TWK_ERR_OBJ_PROTECTED ? PROTECTED
                                            : ACCESS;
  }
  VtReleaseHeldOops(e);
  return f;
}

const char *failureText(Failure f) {
  switch (f) {
    case NO_READ:
      return "Read Authorization Failure]";
    case NO_OBJECT:
      return "Object Does Not Exist]";
    case ACCESS:
      return "Error accessing Object]";
    case PROTECTED:
      return "Protected Object]";
    default:
      return "Invalid Session Error]";
  }
}

// Classes in kTextClasses are shown as text by VtDisplayByteObject without asking the session
// anything.
bool isTextClass(OopType cls) {
  return std::find(std::begin(kTextClasses), std::end(kTextClasses), cls) != std::end(kTextClasses);
}

// "[oop sizes cls: c Name] " padded to 25.
void header(OopType obj, const TwkObjInfoSType &info, int64_t tags, const VtDisplayParams &p) {
  VtDisplaySettings &s = VtDisplay();
  const int impl = info.flagBits & 3;
  std::string h = "[" + u64(obj) + " ";
  // Sizes are written only with class oops on, flag bit 4 set, an NSC object or a tagged one.
  // Otherwise the header is just "[oop ".
  if (s.classOops || (info.flagBits & 4) != 0 || impl == TWK_IMPL_NSC || tags > 0) {
    bool logicalShown = false;
    // The logical size is asked for only when server calls are allowed, outside struct mode, and
    // for oops whose low three bits are 1. The object's class must also be variable and must not
    // find a _calculateSize method.
    if (p.serverCalls && !s.structMode && (obj & 7) == 1) {
      OopType variable = send(info.objClass, "isVariable");
      if (variable != OOP_FALSE) {
        OopType selector = TwkNewSymbol("_calculateSize");
        VtCheckTwkErr();
        OopType args[3] = {selector, smallInt(0), OOP_FALSE};
        OopType found = send(info.objClass, "_vantorMethodLookup:env:usePackages:", args, 3);
        // The lookup's answer holds the method at index 2. Both the answer and the new symbol are
        // queued for release.
        OopType method = TwkFetchOop(found, 2);
        VtCheckTwkErr();
        VtQueueRelease(found);
        VtQueueRelease(selector);
        if (method == OOP_NIL) {
          OopType size = TwkPerform(obj, "size", nullptr, 0);
          if (size == OOP_NIL) {
            // A failed size send only clears the error; the header then falls back to the
            // primitive size.
            TwkErr(nullptr);
          } else {
            int32_t bad = 0;
            int64_t value = TwkOopToI64_(size, &bad);
            if (bad == 0) {
              h += "size:" + i64(value) + " ";
              logicalShown = true;
            }
            VtQueueRelease(size);
          }
        }
      }
    }
    // The primitive size appears whenever no logical size was shown, always with class oops, and
    // in dump mode for pointer and NSC objects. It is labelled "sz:" in struct or dump mode.
    if (s.classOops || !logicalShown ||
        (s.dumpObjRunning && (impl == TWK_IMPL_POINTERS || impl == TWK_IMPL_NSC))) {
      h += std::string(s.structMode || s.dumpObjRunning ? "sz:" : "primitiveSize:") +
           i64(info.objSize) + " ";
    }
    if (tags > 0) {
      h += "tags:" + i64(tags) + " ";
    }
  }
  if (s.classOops) {
    h += "cls: " + u64(info.objClass);
  }
  if (h.size() > 2047) {
    h.resize(2047);
  }
  out(p, h);
  size_t width = h.size();
  // The class name is fetched only when logged in with server calls. Its text counts toward the
  // width. For example, "[1234 " with no name gives width 8, so 17 blanks pad the header to 25.
  if (p.serverCalls && Vt().loggedIn) {
    OopType name = send(info.objClass, s.versionedClassNames ? "_versionedName" : "describe");
    std::string text = " " + VtFetchText(name);
    VtQueueRelease(name);
    out(p, text);
    width += text.size();
  }
  out(p, "] ");
  width += 2;
  if (width < 25) {
    out(p, std::string(25 - width, ' '));
  }
}

// The label of element j, appended to the line's blanks.
std::string label(int64_t j, int64_t named, int64_t size, const std::vector<std::string> &names,
                  bool oneBased) {
  // zb shifts indexed and tag labels to zero-based numbering. With 2 named slots, j=3 gives "#0",
  // or "#1" when one-based. Tags past the size are numbered "t" the same way.
  const int64_t zb = oneBased ? 0 : 1;
  if (j <= named) {
    if (VtDisplay().names && j <= static_cast<int64_t>(names.size())) {
      std::string name = names[static_cast<size_t>(j - 1)];
      if (name.size() > 511) {
        name.resize(511);
      }
      // Short names are padded to 19 characters, so "x" gets 18 blanks. Names of 15 to 511
      // characters stand as they are.
      if (name.size() < 15) {
        name += std::string(19 - name.size(), ' ');
      }
      return name;
    }
    return "ivOfs" + i64(j);
  }
  if (j <= size) {
    return "#" + i64(j - named - zb);
  }
  return "t" + i64(j - size - zb);
}

// Reads the class's slot 4 as an array of names, taking at most kMaxNamesFetched of them. The
// result is empty when names are off, there are no named slots, or the slot is nil. Entries whose
// low bits are not 1 become "?", and label() falls back to "ivOfs" past the fetched count.
std::vector<std::string> instVarNames(OopType cls, int64_t named) {
  std::vector<std::string> names;
  if (!VtDisplay().names || named <= 0) {
    return names;
  }
  OopType array = TwkFetchOop(cls, 4);
  VtCheckTwkErr();
  if (array == OOP_NIL) {
    return names;
  }
  int64_t count = std::min(named, kMaxNamesFetched);
  std::vector<OopType> oops(static_cast<size_t>(count), OOP_NIL);
  int32_t got = TwkFetchOops(array, 1, oops.data(), static_cast<int32_t>(count));
  VtCheckTwkErr();
  for (int32_t i = 0; i < got; ++i) {
    names.push_back((oops[i] & 7) == 1 ? VtFetchText(oops[i]) : std::string("?"));
  }
  return names;
}

void elements(OopType obj, const TwkObjInfoSType &info, int64_t named, int64_t total,
              const VtDisplayParams &p) {
  VtDisplaySettings &s = VtDisplay();
  const int64_t size = info.objSize;
  int64_t n = total;
  bool truncated = false;
  // oopLimit caps the elements shown. For example, with total 10 and limit 4, the loop stops at
  // j=5 and writes "... 6 more instVars".
  if (s.oopLimit > 0 && s.oopLimit < n) {
    n = s.oopLimit;
    truncated = true;
  }
  if (n > 0) {
    out(p, "\n");
  }
  std::vector<std::string> names = instVarNames(info.objClass, named);
  // Two blanks per indent level plus the prefix length, capped at 128.
  const std::string blanks(
      std::min<size_t>(2 * static_cast<size_t>(p.indent) + p.prefix.size(), 128), ' ');
  const int64_t zb = p.oneBased ? 0 : 1;
  VtDisplayParams child = p;
  child.level = p.level - 1;
  child.indent = p.indent + 1;
  for (int64_t j = 1;; ++j) {
    if (j > n) {
      if (truncated && j <= total) {
        out(p, "  ... " + i64(total - j + 1) + " more instVars");
      }
      return;
    }
    // From indent 2 on, lev2OopLimit cuts the list short with " ..." and no count.
    if (p.indent >= 2 && s.lev2OopLimit > 0 && j > s.lev2OopLimit) {
      out(p, " ...");
      return;
    }
    if (j > 1) {
      out(p, "\n");
    }
    OopType element;
    // Indexes up to the size are the object's slots. Beyond that come tags, fetched with
    // _tagAtPrim: at the one-based index j - size.
    if (j <= size) {
      element = TwkFetchOop(obj, j);
      VtCheckTwkErr();
    } else {
      OopType index = smallInt(j - size);
      element = send(obj, "_tagAtPrim:", &index, 1);
    }
    // A run of nils in the indexed part is folded into one line unless class oops are on. For
    // example, nils at 5 to 8 with 2 named, one-based, print "#3..6 nil ". A single nil is shown
    // normally.
    if (j > named && j <= size && element == OOP_NIL && !s.classOops) {
      int64_t last = j;
      while (last + 1 <= size) {
        OopType nextOne = TwkFetchOop(obj, last + 1);
        VtCheckTwkErr();
        if (nextOne != OOP_NIL) {
          break;
        }
        ++last;
      }
      if (last > j) {
        out(p, blanks + "#" + i64(j - named - zb) + ".." + i64(last - named - zb) + " nil ");
        j = last;
        continue;
      }
    }
    out(p, blanks + label(j, named, size, names, p.oneBased));
    // The child is shown one level lower and one indent deeper. Once its level goes below zero,
    // only a header appears, or nothing when headers are off.
    VtDisplayObject(element, child);
  }
}

}  // namespace

void VtStandardPrinter(const std::string &text) {
  VtWriteUtf8(text);
}

// The column is reset before raising, so the next output is taken to start a fresh line.
void VtCheckInterruptForDisplay() {
  if (Vt().interruptFlag.load() != 0) {
    vtOutputColumn = 0;
    VtRaiseCommandError();
  }
}

// Decodes an immediate small integer answer. For example, 34 gives 4. A non-immediate answer, or a
// value outside 1 to 20, gives 1.
int VtBytesPerWordOf(OopType answer) {
  if ((answer & 7) != 2) {
    return 1;
  }
  int64_t value = static_cast<int64_t>(answer) >> 3;
  return value < 1 || value > 20 ? 1 : static_cast<int>(value);
}

// Reads the text in 4096-byte pieces from position 1. A piece shorter than the buffer ends the
// read. An interrupt is checked between full pieces. A converted copy made by the fetch is
// released unless it is the string itself.
std::string VtFetchText(OopType string) {
  std::string text;
  OopType copy = OOP_NIL;
  uint8_t buf[4096];
  for (int64_t pos = 1;;) {
    int64_t n = TwkFetchUtf8Bytes__(string, pos, buf, sizeof buf, &copy, 0, INT64_MAX);
    VtCheckTwkErr();
    if (n <= 0) {
      break;
    }
    text.append(reinterpret_cast<const char *>(buf), static_cast<size_t>(n));
    pos += n;
    if (n < static_cast<int64_t>(sizeof buf)) {
      break;
    }
    VtCheckInterruptForDisplay();
  }
  if (copy != OOP_NIL && copy != string) {
    VtQueueRelease(copy);
  }
  return text;
}

void VtDisplayObject(OopType obj, const VtDisplayParams &p) {
  VtDisplaySettings &s = VtDisplay();
  VtCheckInterruptForDisplay();
  // A negative level shows only the header, or nothing when headers are off.
  if (p.level < 0 && !p.showHeader) {
    return;
  }
  TwkObjInfoSType info;
  Failure failure = fetchObjInfo(obj, &info);
  if (failure != OK) {
    // A failure message starts the line afresh. A lost session writes its note and then throws,
    // which ends every enclosing display too.
    vtOutputColumn = 0;
    out(p, "[");
    if (p.showHeader) {
      out(p, "Oop: " + u64(obj) + " ");
    }
    out(p, failureText(failure));
    if (failure == NO_SESSION) {
      out(p, "\nlost session during object display\n");
      throw VtrException(0, VT_EXC_LIBRARY);
    }
    return;
  }
  const OopType cls = info.objClass;
  const int impl = info.flagBits & 3;
  // The named count is capped at the object's size, because label() and elements() treat indexes
  // above it as indexed slots.
  const int64_t named = std::min<int64_t>(info.namedSize, info.objSize);
  int64_t tags = 0;
  if ((obj & 7) == 1) {
    tags = TwkFetchTagSize(obj);
    VtCheckTwkErr();
  }
  if (p.indent > 1) {
    out(p, " ");
  }
  // These classes get no header unless class oops are on; their value alone identifies them.
  const bool special = cls == kBoolean || cls == kCharacter || cls == kSmallInteger ||
                       cls == kUndefinedObject || cls == kJisCharacter;
  if (p.showHeader && (s.classOops || !special)) {
    header(obj, info, tags, p);
  }
  if (p.level < 0) {
    return;
  }
  char text[96];
  if (cls == kSmallInteger) {
    // The arithmetic shift keeps the sign; class oops add the same value in hex.
    int64_t v = static_cast<int64_t>(obj) >> 3;
    std::snprintf(text, sizeof text, "%" PRId64, v);
    out(p, text);
    if (s.classOops) {
      std::snprintf(text, sizeof text, " == 0x%" PRIx64, static_cast<uint64_t>(v));
      out(p, text);
    }
    return;
  }
  if (cls == kBoolean) {
    out(p, obj == OOP_TRUE ? "true" : "false");
    return;
  }
  if (obj == OOP_NIL) {
    out(p, "nil");
    return;
  }
  if (cls == kCharacter) {
    // The code point sits above the low 8 bits. Printable ASCII 32 to 126 shows as $c, values up
    // to 0x10FFFF as a code point, and anything larger as illegal.
    uint64_t c = obj >> 8;
    if (c >= 32 && c <= 126) {
      std::snprintf(text, sizeof text, "$%c", static_cast<int>(c));
    } else if (c <= 0x10FFFF) {
      std::snprintf(text, sizeof text, "Character codePoint: %u", static_cast<unsigned>(c));
    } else {
      std::snprintf(text, sizeof text, "Character Illegal codePoint: %" PRIu64, c);
    }
    out(p, text);
    return;
  }
  if (cls == kJisCharacter) {
    // The value comes from bits 8 to 23 when the low byte is 0x24, and is -1 otherwise.
    int value = (obj & 0xFF) == 0x24 ? static_cast<int>((obj >> 8) & 0xFFFF) : -1;
    std::snprintf(text, sizeof text, "JISCharacter withValue: %d", value);
    out(p, text);
    return;
  }
  int wordSize = 1;
  // Text classes, ByteArray and String kinds are shown wholly as bytes or text. Other byte objects
  // ask their class for its word size. Multi-byte words in bytes mode, unless the object is a
  // Number, are dumped in byte mode 1.
  if (impl == TWK_IMPL_BYTES) {
    if (isTextClass(cls) || cls == kByteArray || (p.serverCalls && kindOf(obj, kStringKind))) {
      VtDisplayByteObject(obj, p, p.bytesMode, false);
      return;
    }
    if (p.serverCalls) {
      OopType answer = send(cls, "_bytesPerWord");
      wordSize = VtBytesPerWordOf(answer);
    }
    if (wordSize > 1 && p.bytesMode != 0 && !kindOf(obj, kNumber)) {
      VtDisplayByteObject(obj, p, 1, false);
      return;
    }
  }
  if (!p.serverCalls) {
    out(p, " anObject, oop = " + u64(obj));
    return;
  }
  // A nil answer marks a failed send. The error is cleared and the display goes on to the
  // components. An answer of the object itself ends the display, so that it cannot recurse on
  // itself.
  OopType printable = TwkPerform(obj, "_vantorAsString", nullptr, 0);
  if (printable == OOP_NIL) {
    TwkErr(nullptr);
    VtResetErrorRecord();
  } else if (printable == obj) {
    out(p, " (asString returned self), oop = " + u64(obj) + " ");
    return;
  } else {
    VtCheckTwkErr();
    // The string answer is shown as plain text at level 0 with no header, then released.
    VtDisplayParams asText = p;
    asText.level = 0;
    asText.indent = 1;
    asText.showHeader = false;
    asText.bytesMode = 0;
    VtDisplayObject(printable, asText);
    VtQueueRelease(printable);
  }
  // Byte objects add their words, when in bytes mode or a kind of kWordsShown, or their bytes in
  // bytes mode. Pointer and NSC objects list their elements, including tags, while the level stays
  // above zero.
  if (impl == TWK_IMPL_BYTES) {
    if (wordSize > 1) {
      if (p.bytesMode != 0 || kindOf(obj, kWordsShown)) {
        VtDisplayWords(obj, p, wordSize, false);
      }
    } else if (p.bytesMode != 0) {
      VtDisplayByteObject(obj, p, p.bytesMode, false);
    }
    return;
  }
  if ((impl == TWK_IMPL_POINTERS || impl == TWK_IMPL_NSC) && p.level > 0) {
    elements(obj, info, named, info.objSize + tags, p);
  }
}

void VtDisplayResult(OopType object, int level) {
  VtDisplaySettings &s = VtDisplay();
  VtDisplayParams p;
  // A negative level takes the configured default. No messages are sent while TwkDllDbInConversion
  // answers true.
  p.level = level >= 0 ? level : s.level;
  p.showHeader = s.oops;
  p.bytesMode = s.bytesMode;
  p.oneBased = s.oneBased;
  p.serverCalls = !TwkDllDbInConversion();
  vtOutputColumn = 0;
  VtDisplayObject(object, p);
  VtWrite("\n");
  vtOutputColumn = 0;
}
