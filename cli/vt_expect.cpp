// Expectations: what the next command must answer or fail with, and the
// check that every command's outcome goes through.
#include <array>
#include <cctype>
#include <cstring>

#include "twk_err_jump.h"
#include "twk_messages.h"
#include "twk_object.h"
#include "vt_expect.h"
#include "vt_commands.h"
#include "vt_library.h"
#include "vt_object_args.h"
#include "vt_session_data.h"
#include "vt_state.h"
#include "vt_text.h"
#include "vt_tool.h"

namespace {

// Slot 0 counts as free while its kind is NONE, so up to five expectations can be pending: slots 0
// to 4. nextSlot fails the command on a sixth.
constexpr int kMaxPending = 5;
constexpr int kMaxArgs = 10;
constexpr size_t kMaxBugText = 1023;
// The success object of the session process: an instance of this class
// whose third element is the SmallInteger 20122.
constexpr OopType kSuccessClass = 152321;
constexpr int64_t kSuccessMark = 20122;

enum Rule { IDENTITY = 0, CLASS_EQUAL = 1, EQUAL = 2, KIND_OF = 3 };
enum Kind { NONE = 0, VALUE = 1, ERROR = 2 };

// A size of -1 turns off the size check: matchValue tests the size only when it is zero or more.
struct ValueSpec {
  OopType value = OOP_ILLEGAL;
  int rule = IDENTITY;
  int64_t size = -1;
};

struct Expectation {
  int kind = NONE;
  ValueSpec value;
  OopType category = OOP_NIL;
  OopType errorClass = OOP_NIL;
  OopType numberOop = OOP_NIL;
  int number = 0;
  std::array<ValueSpec, kMaxArgs> args;
  int argCount = 0;
};

std::array<Expectation, kMaxPending> gPending;
// gCount starts at 1 with slot 0 empty, so both check loops always visit slot 0; with no
// expectation its NONE branch applies the default checking.
int gCount = 1;
Expectation gBug;
bool gBugPending = false;
std::string gBugNumber;

// Tags v as a SmallInteger: shifted left three bits with low bits 010, so 20122 becomes 160978.
// Readers test (oop & 7) == 2 and shift right by 3 to undo it.
OopType smallInt(int64_t v) {
  return (static_cast<OopType>(v) << 3) | 2;
}

// A set low bit marks an object reference, so a SmallInteger (low bits 010) is never an object
// here.
bool isObject(OopType oop) {
  return (oop & 1) != 0 && oop != OOP_ILLEGAL;
}

// True only for an instance of kSuccessClass whose element 3 is the tagged kSuccessMark; the class
// is fetched first, so element 3 is read only from that class.
bool isSuccessObject(OopType oop) {
  if (!isObject(oop)) {
    return false;
  }
  OopType cls = TwkFetchClass(oop);
  VtCheckTwkErr();
  if (cls != kSuccessClass) {
    return false;
  }
  OopType third = TwkFetchOop(oop, 3);
  VtCheckTwkErr();
  return third == smallInt(kSuccessMark);
}

bool answersTrue(OopType receiver, const char *selector, OopType arg) {
  return VtSendArgs(receiver, selector, &arg, 1) == VT_OOP_TRUE;
}

// "" when the result matches, else the reason.
std::string matchValue(const ValueSpec &spec, OopType result) {
  // A failed command yields OOP_ILLEGAL, which matches only an expected OOP_ILLEGAL, so no message
  // is ever sent to it.
  if (result == OOP_ILLEGAL || spec.value == OOP_ILLEGAL) {
    return result == spec.value ? "" : "WRONG VALUE";
  }
  bool same = false;
  switch (spec.rule) {
    case CLASS_EQUAL:
      same = TwkFetchClass(result) == spec.value;
      VtCheckTwkErr();
      break;
    case EQUAL:
      same = answersTrue(spec.value, "=", result);
      break;
    case KIND_OF:
      same = TwkIsKindOf(result, spec.value) != 0;
      VtCheckTwkErr();
      break;
    default:
      // Identity, except that an expected true also accepts the session's success object.
      same = result == spec.value || (spec.value == VT_OOP_TRUE && isSuccessObject(result));
      break;
  }
  if (!same) {
    return "WRONG VALUE";
  }
  // Before size is sent, an object result must still exist. The answer must equal the tagged
  // expected size, so a non-SmallInteger answer gives WRONG SIZE.
  if (spec.size >= 0) {
    if (isObject(result) && !TwkObjExists(result)) {
      VtCheckTwkErr();
      return "RESULT DOES NOT EXIST";
    }
    OopType size = VtSendArgs(result, "size", nullptr, 0);
    if (size != smallInt(spec.size)) {
      return "WRONG SIZE";
    }
  }
  return "";
}

std::string matchError(const Expectation &x, const TwkErrorSType &e) {
  const bool fatal = VtIsFatalSessionError(e);
  // With an expected number and a non-fatal error, a different number can still pass if the
  // exception object is an AbstractException that answers true to _matchesExpectedLegacyNumber:
  // with the expected number in tagged form.
  if (!fatal && x.errorClass == OOP_NIL) {
    if (e.number != x.number) {
      bool isException = TwkIsKindOf(e.exceptionObj, VT_ABSTRACT_EXCEPTION) != 0;
      VtCheckTwkErr();
      if (!isException) {
        return "WRONG ERROR NUMBER, and exceptionObject not an AbstractException";
      }
      if (!answersTrue(e.exceptionObj, "_matchesExpectedLegacyNumber:", x.numberOop)) {
        return "WRONG CLASS of Exception, does not match legacy number";
      }
    }
  } else if (x.errorClass != OOP_NIL) {
    bool kind = TwkIsKindOf(e.exceptionObj, x.errorClass) != 0;
    VtCheckTwkErr();
    if (!kind) {
      return "WRONG CLASS of Exception, does not match expected class";
    }
  }
  // A fatal error must carry the expected number exactly, and its arguments are never compared.
  if (fatal && e.number != x.number) {
    return "WRONG ERROR NUMBER";
  }
  // Fewer error arguments than expected fails; extra error arguments are ignored.
  if (e.argCount < x.argCount) {
    return "WRONG ERROR ARGCOUNT";
  }
  if (!fatal) {
    for (int i = 0; i < x.argCount; ++i) {
      if (!matchValue(x.args[i], e.args[i]).empty()) {
        return "WRONG ERROR ARGUMENT VALUE";
      }
    }
  }
  return "";
}

ValueSpec valueSpecOf(const VtObjSpec &o) {
  ValueSpec v;
  v.value = o.object;
  // Any kind other than 1, 2 or 3 falls back to an identity comparison.
  v.rule = o.kind == 1 ? CLASS_EQUAL : o.kind == 3 ? KIND_OF : o.kind == 2 ? EQUAL : IDENTITY;
  return v;
}

void readValueExpectation(Expectation *x) {
  VtObjSpec o;
  VtReadObjectSpec(true, &o);
  x->kind = VALUE;
  x->value = valueSpecOf(o);
  int size = 0;
  // An optional integer after the object becomes the expected size of the result.
  if (VtNextOptionalInt(&size)) {
    x->value.size = size;
  }
}

void readErrorExpectation(Expectation *x) {
  VtObjSpec category;
  VtReadObjectSpec(true, &category);
  x->kind = ERROR;
  x->category = category.object;
  VtObjSpec what;
  VtReadObjectSpec(true, &what);
  // A SmallInteger tag marks an error number: both the tagged form (for the legacy-number send)
  // and the decoded int are kept. Anything else must be a subclass of AbstractException.
  if ((what.object & 7) == 2) {
    x->numberOop = what.object;
    x->number = static_cast<int>(static_cast<int64_t>(what.object) >> 3);
  } else {
    bool subclass = isObject(what.object) && TwkIsSubclassOf(what.object, VT_ABSTRACT_EXCEPTION);
    VtCheckTwkErr();
    if (!subclass) {
      VtCommandFailed("error number/class must be integer or subclass of AbstractException");
    }
    x->errorClass = what.object;
  }
  VtObjSpec arg;
  // At most kMaxArgs argument specs are read; any further ones stay unread on the line.
  while (x->argCount < kMaxArgs && VtReadObjectSpec(false, &arg)) {
    x->args[x->argCount++] = valueSpecOf(arg);
  }
}

Expectation *nextSlot() {
  if (gCount == 1 && gPending[0].kind == NONE) {
    return &gPending[0];
  }
  if (gCount == kMaxPending) {
    VtCommandFailed("Too many expected results or errors\n");
  }
  gPending[gCount] = Expectation();
  return &gPending[gCount++];
}

bool isPrefixOf(const std::string &word, const char *full) {
  // Accepts abbreviations: "val" matches "value". An empty word or a longer one such as "values"
  // does not.
  return !word.empty() && std::strncmp(full, word.c_str(), word.size()) == 0 &&
         word.size() <= std::strlen(full);
}

std::string bugLine(const char *what) {
  return std::string(what) + ": BUG NUMBER " + gBugNumber + "\n";
}

}  // namespace

void VtResetExpectations() {
  gPending.fill(Expectation());
  gCount = 1;
  gBugPending = false;
  gBug = Expectation();
}

void VtExpectCommand(int code) {
  VtTool &t = Vt();
  if (code == VT_CMD_EXPECTVALUE) {
    Expectation x;
    readValueExpectation(&x);
    *nextSlot() = x;
  } else if (code == VT_CMD_EXPECTERROR) {
    Expectation x;
    readErrorExpectation(&x);
    *nextSlot() = x;
  } else {
    VtNextToken(true);
    // The bug number is cut to kMaxBugText characters before it is stored.
    std::string number = t.token.text.substr(0, kMaxBugText);
    VtNextToken(true);
    std::string option = t.token.text;
    for (char &ch : option) {
      ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    }
    Expectation x;
    if (isPrefixOf(option, "value")) {
      readValueExpectation(&x);
    } else if (isPrefixOf(option, "error")) {
      readErrorExpectation(&x);
    } else {
      VtCommandFailed("unknown 'expect bug'  option - " + t.token.text + "\n");
    }
    // Only one bug expectation is held, so a later EXPECT BUG replaces the earlier one.
    gBug = x;
    gBugNumber = number;
    gBugPending = true;
  }
}

// Results from IFERR replay pass unchecked. Otherwise a matching bug expectation passes with a
// warning echo. Then any one matching pending expectation accepts, and the reasons of the others
// are dropped. A match while a bug is pending reports FIXED BUG and rejects. Expectations are
// cleared after every check, so each covers one command only.
bool VtCheckResult(OopType result, std::string *message, bool *warningEcho) {
  VtTool &t = Vt();
  message->clear();
  *warningEcho = false;
  if (VtIfErrReplaying()) {
    VtResetExpectations();
    return true;
  }
  bool accepted = false;
  if (gBugPending && gBug.kind == VALUE && matchValue(gBug.value, result).empty()) {
    *message = bugLine("BUG EXPECTED");
    *warningEcho = true;
    VtResetExpectations();
    return true;
  }
  for (int i = 0; i < gCount && !accepted; ++i) {
    const Expectation &x = gPending[i];
    if (x.kind == VALUE) {
      std::string reason = matchValue(x.value, result);
      if (reason.empty()) {
        if (gBugPending) {
          *message += bugLine("FIXED BUG");
          break;
        }
        accepted = true;
      } else {
        *message += "ERROR: " + reason + "\n";
      }
    } else if (x.kind == ERROR) {
      *message += "ERROR: UNEXPECTED SUCCESS\n";
    } else if (result == OOP_ILLEGAL) {
      // A failed command reads as a command error in either checking mode.
      if (t.checking) {
        *message += "ERROR: VANTOR COMMAND ERROR\n";
      }
    } else if (t.checking && t.resultCheck) {
      // With checking and result checking on and nothing expected, only true or the success object
      // is accepted.
      accepted = result == VT_OOP_TRUE || isSuccessObject(result);
      if (!accepted) {
        *message += "ERROR: WRONG VALUE\n";
      }
    } else {
      accepted = true;
    }
  }
  VtResetExpectations();
  if (accepted) {
    message->clear();
  }
  return accepted;
}

// Checks an error outcome the same way as VtCheckResult, without its IFERR bypass. An empty slot
// with checking off adds no message but does not accept, so the call can answer false with an
// empty message.
bool VtCheckError(const TwkErrorSType &e, std::string *message, bool *warningEcho) {
  VtTool &t = Vt();
  message->clear();
  *warningEcho = false;
  if (gBugPending && gBug.kind == ERROR && matchError(gBug, e).empty()) {
    *message = bugLine("BUG EXPECTED");
    *warningEcho = true;
    VtResetExpectations();
    return true;
  }
  bool accepted = false;
  for (int i = 0; i < gCount && !accepted; ++i) {
    const Expectation &x = gPending[i];
    if (x.kind == ERROR) {
      std::string reason = matchError(x, e);
      if (reason.empty()) {
        if (gBugPending) {
          *message += bugLine("FIXED BUG");
          break;
        }
        accepted = true;
      } else {
        *message += "ERROR: " + reason + "\n";
      }
    } else if (x.kind == VALUE || t.checking) {
      *message += "ERROR: UNEXPECTED ERROR\n";
    }
  }
  VtResetExpectations();
  if (accepted) {
    message->clear();
  }
  return accepted;
}
