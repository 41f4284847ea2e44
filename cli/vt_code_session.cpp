// The code commands' shared session helpers, the browsing context, the
// settings they read and the dispatch of their command codes.
#include "vt_code_session.h"

#include <cctype>
#include <vector>

#include "twk_messages.h"
#include "twk_settings.h"
#include "twk_object.h"
#include "twk_symbols.h"
#include "vt_code.h"
#include "vt_commands.h"
#include "vt_library.h"
#include "vt_session_data.h"
#include "vt_objects.h"
#include "vt_stack.h"
#include "vt_state.h"
#include "vt_text.h"
#include "vt_tool.h"

// A function-local static, so the whole tool shares one code-command state, made on first use;
// every helper here reads and changes that same object.
VtCodeState &VtCode() {
  static VtCodeState state;
  return state;
}

// An empty argument list passes a null pointer and a count of zero; any library error is raised
// through VtCheckTwkErr before the result is returned.
OopType VtSend(OopType receiver, const char *selector, std::initializer_list<OopType> args,
               int flags) {
  std::vector<OopType> a(args);
  OopType r = TwkPerformNoDebug_(receiver, selector, a.empty() ? nullptr : a.data(),
                                 static_cast<int32_t>(a.size()), flags, 0);
  VtCheckTwkErr();
  return r;
}

// The host bytes are stored as they are, with no change of encoding, in a new String of the
// session.
OopType VtNewText(const std::string &text) {
  OopType r = TwkNewByteObj(VT_CLS_STRING, reinterpret_cast<const uint8_t *>(text.data()),
                            static_cast<int64_t>(text.size()));
  VtCheckTwkErr();
  return r;
}

// A nil oop gives an empty string without asking the session anything; otherwise the size is asked
// first and then that many bytes are fetched from position 1.
std::string VtTextOf(OopType string) {
  std::string out;
  if (string == OOP_NIL) return out;
  int64_t size = TwkFetchSize_(string);
  VtCheckTwkErr();
  out.resize(static_cast<size_t>(size));
  if (size > 0) {
    int64_t got = TwkFetchBytes_(string, 1, reinterpret_cast<uint8_t *>(out.data()), size);
    VtCheckTwkErr();
    // The result is cut to the byte count actually returned, and to empty if that count is
    // negative.
    out.resize(static_cast<size_t>(got < 0 ? 0 : got));
  }
  return out;
}

// Only the session's true oop counts: nil, false and any other object all give false.
bool VtIsTrue(OopType oop) {
  return oop == VT_OOP_TRUE;
}

void VtGiveUp(OopType oop) {
  VtQueueRelease(oop);
}

// The old value is given up only when it differs, so storing the same oop again keeps it held.
void VtSetSlot(OopType &slot, OopType value) {
  if (slot != value) VtGiveUp(slot);
  slot = value;
}

// The text is kept only as host bytes, and the session String is made later by VtLastText if it is
// asked for. The previous last text is given up now, so that it cannot be returned in place of the
// new text.
void VtNoteExecutionText(const std::string &text, unsigned env) {
  VtCodeState &c = VtCode();
  VtSetSlot(c.lastText, OOP_NIL);
  c.pendingText = text;
  c.havePendingText = true;
  c.execText = true;
  c.execEnv = env;
}

// Any pending host text is dropped, so a later VtLastText returns this oop instead of building a
// String from stale text.
void VtSetLastText(OopType text) {
  VtCodeState &c = VtCode();
  c.havePendingText = false;
  c.pendingText.clear();
  VtSetSlot(c.lastText, text);
}

// Pending text becomes a session String at most once: the flag is cleared, so later calls return
// the same oop until new text is noted.
OopType VtLastText() {
  VtCodeState &c = VtCode();
  if (c.havePendingText) {
    OopType text = VtNewText(c.pendingText);
    c.havePendingText = false;
    c.pendingText.clear();
    VtSetSlot(c.lastText, text);
  }
  return c.lastText;
}

// The value sits above the three low bits: 42 gives 42 >> 3 = 5.
int64_t VtSmallIntValue(OopType oop) {
  return static_cast<int64_t>(oop) >> 3;
}

// The inverse of VtSmallIntValue: 5 becomes (5 << 3) | 2 = 42.
OopType VtSmallInt(int64_t value) {
  return (static_cast<OopType>(value) << 3) | 2;
}

// ---- words

bool VtNextWordUntil(bool required, const char *stops, std::string *word) {
  // Reads one word from the command cursor. Without stops, a word ends at a blank. With stops, it
  // ends only at one of those characters, so it may hold blanks: with stops ";", the text "  a
  // b;c" gives "a b" and leaves the cursor on ';'.
  VtTool &t = Vt();
  const std::string &s = t.commandText.text;
  size_t i = t.commandText.pos;
  while (i < s.size() && VtIsBlank(s[i])) ++i;
  size_t e = i;
  if (stops == nullptr) {
    while (e < s.size() && !VtIsBlank(s[e])) ++e;
  } else {
    while (e < s.size() && std::string(stops).find(s[e]) == std::string::npos) ++e;
  }
  // When nothing is read, the cursor still moves past the blanks, and a required word fails the
  // command.
  if (e == i) {
    t.commandText.pos = i;
    if (required) VtCommandFailed("Parameter in command is missing.\n");
    return false;
  }
  *word = s.substr(i, e - i);
  t.commandText.pos = e;
  return true;
}

bool VtReadClassNameWord(bool required, std::string *word) {
  VtTool &t = Vt();
  const std::string &s = t.commandText.text;
  size_t i = t.commandText.pos;
  while (i < s.size() && VtIsBlank(s[i])) ++i;
  // A leading '#' is skipped, so "#Foo" and "Foo" read as the same name.
  if (i < s.size() && s[i] == '#') ++i;
  t.commandText.pos = i;
  return VtNextWordUntil(required, nullptr, word);
}

bool VtAtLineEnd() {
  return VtPeekChar() == 0;
}

// Moves the cursor past blanks as a side effect, then reports the next character without taking
// it; 0 means the line is used up, which is what VtAtLineEnd tests.
char VtPeekChar() {
  VtTool &t = Vt();
  const std::string &s = t.commandText.text;
  size_t i = t.commandText.pos;
  while (i < s.size() && VtIsBlank(s[i])) ++i;
  t.commandText.pos = i;
  return i < s.size() ? s[i] : 0;
}

// ---- names

void VtFailNotFound(const std::string &text) {
  VtCommandFailed("Could not find an object named " + text + "\n");
}

bool VtInConversion() {
  return TwkDllDbInConversion() != 0;
}

namespace {

// A class without running code: its class is a metaclass, or the class of
// its class is.
bool isClassByShape(OopType oop) {
  // Only class fetches are made and no message is sent: first the object's class is checked
  // against all three oops, then the class of that class against two of them.
  static constexpr OopType kMetaclasses[] = {71425, 143105, 146177};
  OopType cls = TwkFetchClass(oop);
  VtCheckTwkErr();
  for (OopType m : kMetaclasses) {
    if (cls == m) return true;
  }
  OopType meta = TwkFetchClass(cls);
  VtCheckTwkErr();
  return meta == 71425 || meta == 146177;
}

}  // namespace

// Nil skips the test and clears the current class. Any other object must pass the class test
// before it replaces the slot: by shape during conversion, and by isBehavior otherwise.
void VtMakeCurrentClass(OopType cls) {
  if (cls != OOP_NIL) {
    const bool isClass =
        VtInConversion() ? isClassByShape(cls) : VtIsTrue(VtSend(cls, "isBehavior"));
    if (!isClass) VtCommandFailed("The object specified is not a class.\n");
  }
  VtSetSlot(VtCode().currentClass, cls);
}

void VtMakeCurrentTrait(OopType trait) {
  // Nil clears the current trait; any other object must answer true to isTrait.
  if (trait != OOP_NIL && !VtIsTrue(VtSend(trait, "isTrait"))) {
    VtCommandFailed("The object specified is not a trait.\n");
  }
  VtSetSlot(VtCode().currentTrait, trait);
}

namespace {

// The optional object specification of a class or trait argument.  An
// instance-of or kind-of token names no class of its own here: the
// argument counts as not given.
bool readBehaviorArg(bool required, bool trait) {
  VtObjectSpec spec;
  // An object given explicitly replaces the current class or trait, going through the same checks
  // as the setters.
  if (VtParseObjectSpec(false, &spec) && spec.kind != VT_SPEC_INSTANCE_OF &&
      spec.kind != VT_SPEC_KIND_OF) {
    trait ? VtMakeCurrentTrait(spec.object) : VtMakeCurrentClass(spec.object);
    return true;
  }
  // Otherwise the current class or trait is reused, so a command may leave out the argument once
  // one is set; with none set, required decides between failing the command and returning false.
  OopType current = trait ? VtCode().currentTrait : VtCode().currentClass;
  if (current != OOP_NIL) return true;
  if (required) {
    VtCommandFailed(trait ? "No trait has been specified.\n" : "No class has been specified.\n");
  }
  return false;
}

}  // namespace

bool VtReadClassArg(bool required) {
  return readBehaviorArg(required, false);
}

bool VtReadTraitArg(bool required) {
  return readBehaviorArg(required, true);
}

// ---- output

void VtOut(const std::string &text, bool utf8) {
  VtTool &t = Vt();
  // The lock is recursive, so a thread that already holds it does not block here.
  std::lock_guard<std::recursive_mutex> hold(t.outputLock);
  VtLogWriteLocked(text.data(), text.size(), t.echo, false, utf8, false);
}

bool VtInputUtf8() {
  VtTool &t = Vt();
  return t.in[t.inDepth].fileFormat == 1;
}

int VtFileOutFormat() {
  VtTool &t = Vt();
  VtCodeState &c = VtCode();
  int d = t.inDepth;
  // A format recorded for a depth applies only while that same file is still the input there; once
  // another file is read at that depth, its own format is used. Depths outside 0..31 skip the
  // recorded table.
  if (d >= 0 && d < 32 && c.formatFile[d] != nullptr && c.formatFile[d] == t.in[d].file) {
    return c.fileOutFormat[d];
  }
  return t.in[d].fileFormat;
}

// A failure prints against the illegal oop, and success prints against true with empty text.
void VtFailedResult(const std::string &text) {
  VtPrintErrorLine(OOP_ILLEGAL, text);
}

void VtTrueResult() {
  VtPrintErrorLine(VT_OOP_TRUE, "");
}

// ---- settings

namespace {

bool onOff(const char *name) {
  // The token is required and compared in upper case, so "on" and "Off" are accepted; any other
  // word fails the command, naming the option.
  VtNextToken(true);
  const std::string v = VtUpperWord(Vt().token.text);
  if (v == "ON") return true;
  if (v == "OFF") return false;
  VtCommandFailed(std::string("argument to ") + name + " must be ON or OFF\n");
}

}  // namespace

// Returns true for every key it knows, even when the value is rejected, so the caller does not
// report the key as unknown; false leaves the key to other handlers.
bool VtSetCodeOption(const std::string &key) {
  VtCodeState &c = VtCode();
  if (key == "TAB") {
    int n = VtNextInt32Arg();
    // Only widths 1..16 are taken. VtPrintSource divides 4095 by this width, so 0 would divide by
    // zero; with 16, its piece is 4095 / 16 - 16 = 239 bytes.
    if (n < 1 || n > 16) {
      VtFailedResult("illegal size for SET TAB\n");
    } else {
      c.tabWidth = n;
    }
    return true;
  }
  if (key == "LISTWINDOW") {
    int n = VtNextInt32Arg();
    // A value outside 0..1024 is reported and the old window is kept; 0 is allowed.
    if (n < 0 || n > 1024) {
      VtFailedResult("size not within 0..1024 inclusive for SET LISTWINDOW\n");
    } else {
      c.listWindow = n;
    }
    return true;
  }
  if (key == "ENABLEREMOVEALL") {
    // The option is stored inverted: ON clears removeAllDisabled.
    c.removeAllDisabled = !onOff("ENABLEREMOVEALL");
    return true;
  }
  if (key == "SOURCESTRINGCLASS") {
    VtNextToken(true);
    const std::string v = VtUpperWord(Vt().token.text);
    if (v == "UNICODE16") {
      c.unicode16 = true;
    } else if (v == "STRING") {
      c.unicode16 = false;
    } else {
      VtCommandFailed("arg to SOURCESTRINGCLASS  must be String or Unicode16\n");
    }
    // Chosen here, it is no longer taken from the repository at login.
    VtSettings().sourceStringClassSet = true;
    return true;
  }
  return false;
}

bool VtCodeCommand(int code) {
  // Several codes share one handler, which receives the code to tell them apart; false for any
  // other code lets the caller dispatch it elsewhere.
  switch (code) {
    case VT_CMD_IMPLEMENTORS:
    case VT_CMD_LITERALS:
    case VT_CMD_SENDERS:
    case VT_CMD_STRINGS:
    case VT_CMD_STRINGSIC:
    case VT_CMD_SUBCLASSES:
    case VT_CMD_SUBHIERARCHY:
    case VT_CMD_TRIMPLEMENTORS:
    case VT_CMD_TRSTRINGS:
    case VT_CMD_TRSTRINGSIC:
      VtClassOrganizerCmd(code);
      return true;
    case VT_CMD_HIERARCHY:
      VtHierarchyCommand();
      return true;
    case VT_CMD_LIST:
    case VT_CMD_LISTW:
      VtListCommand(code);
      return true;
    case VT_CMD_TRLIST:
      VtTraitListCommand();
      return true;
    case VT_CMD_LOOKUP:
    case VT_CMD_PKGLOOKUP:
      VtLookupCommand(code);
      return true;
    case VT_CMD_TRLOOKUP:
      VtTraitLookupCommand();
      return true;
    case VT_CMD_FILEOUT:
      VtFileOutCommand(false);
      return true;
    case VT_CMD_TRFILEOUT:
      VtFileOutCommand(true);
      return true;
    case VT_CMD_FILEFORMAT:
      VtFileFormatCommand();
      return true;
    case VT_CMD_TFILE:
      VtTonelFileCommand();
      return true;
    case VT_CMD_CATEGORY:
      VtCategoryCommand();
      return true;
    case VT_CMD_CLASSMETHOD:
    case VT_CMD_METHOD:
    case VT_CMD_TMETHOD:
      VtMethodCommand(code);
      return true;
    case VT_CMD_TRCLASSMETHOD:
    case VT_CMD_TRMETHOD:
      VtTraitMethodCommand(code);
      return true;
    case VT_CMD_REMOVEALLMETHODS:
    case VT_CMD_REMOVEALLCLASSMETHODS:
    case VT_CMD_TRREMOVEALLMETHODS:
    case VT_CMD_TRREMOVEALLCLASSMETHODS:
    case VT_CMD_PROTECTMETHODS:
    case VT_CMD_UNPROTECTMETHODS:
      VtRemoveAllCommand(code);
      return true;
    case VT_CMD_EDIT:
      VtEditCommand();
      return true;
    default:
      return false;
  }
}
