// SET's rows beyond the login settings: the browsing context, the display
// and listing settings, the transaction mode, the session switch and the
// flags that the next login applies.
#include <cctype>
#include <cinttypes>
#include <cstring>

#include "host_env.h"
#include "twk_err_jump.h"
#include "twk_messages.h"
#include "twk_object.h"
#include "twk_oop.h"
#include "twk_session.h"
#include "twk_settings.h"
#include "vt_exception.h"
#include "vt_code_session.h"
#include "vt_library.h"
#include "vt_objects.h"
#include "vt_state.h"
#include "vt_tool.h"
#include "vt_text.h"

namespace {

// The receiver of the inTransaction and transactionMode: messages in setTransactionMode.
constexpr OopType kSystemClass = 76033;

// Requires both the logged-in flag and a nonzero current session; otherwise the command fails.
void needSession() {
  if (!Vt().loggedIn || Vt().currentSession == 0) {
    VtCommandFailed("You must be logged in to set this value\n");
  }
}

// A number of the SET line; false (after the refusal) when it is not one.
bool numberIn(std::string (*value)(), int64_t low, int64_t high, const std::string &refusal,
              int64_t *out) {
  std::string word = value();
  std::string message;
  // A word that does not parse and a number out of range get the same refusal. It is printed
  // rather than failed, so the caller leaves its setting unchanged. For example, SET TAB 17 is
  // above 16 and prints "illegal size for SET TAB".
  if (!VtParseSignedInt(word, out, &message) || *out < low || *out > high) {
    VtPrintErrorLine(OOP_ILLEGAL, refusal);
    return false;
  }
  return true;
}

// ON/OFF compared without case; other words are refused (failed).
bool onOff(const std::string &keyword, std::string (*value)(), bool *out) {
  // Case is ignored, so "on" and "On" both give true.
  std::string word = VtUpperWord(value());
  if (word == "ON" || word == "OFF") {
    *out = word == "ON";
    return true;
  }
  // An invalid word is only printed, so the caller's setting keeps its old value.
  VtPrintErrorLine(OOP_ILLEGAL, "value for " + keyword + " must be ON or OFF\n");
  return false;
}

void setClass() {
  needSession();
  VtObjectSpec spec;
  // A usable spec is one that parses and is not an instance-of or kind-of form. Any other input,
  // including those two forms, falls through to reporting the current class.
  bool given = VtParseObjectSpec(false, &spec) && spec.kind != VT_SPEC_INSTANCE_OF &&
               spec.kind != VT_SPEC_KIND_OF;
  if (!given) {
    OopType current = VtDefinitionValue("CurrentClass");
    if (current == OOP_NIL) {
      VtCommandFailed("No class has been specified.\n");
    }
    // The description object is queued for release only after its text has been fetched.
    OopType name = TwkPerform(current, "describe", nullptr, 0);
    VtCheckTwkErr();
    VtWriteUtf8("Current class is " + VtFetchText(name) + "\n");
    VtQueueRelease(name);
    return;
  }
  VtMakeCurrentClass(spec.object);
}

void setTrait() {
  needSession();
  VtObjectSpec spec;
  bool given = VtParseObjectSpec(false, &spec) && spec.kind != VT_SPEC_INSTANCE_OF &&
               spec.kind != VT_SPEC_KIND_OF;
  if (!given) {
    OopType current = VtDefinitionValue("CurrentTrait");
    if (current == OOP_NIL) {
      VtCommandFailed("No trait has been specified.\n");
    }
    OopType name = TwkPerform(current, "describe", nullptr, 0);
    VtCheckTwkErr();
    VtWriteUtf8("Current trait is " + VtFetchText(name) + "\n");
    VtQueueRelease(name);
    return;
  }
  VtMakeCurrentTrait(spec.object);
}

void setTransactionMode(std::string (*value)()) {
  // The word is matched without case, and the stored value is the canonical spelling from this
  // table. The entries differ, so at most one of them matches.
  static const char *kModes[] = {"autoBegin", "manualBegin", "transactionless"};
  std::string word = value();
  const char *mode = nullptr;
  for (const char *m : kModes) {
    if (VtUpperWord(word) == VtUpperWord(m)) {
      mode = m;
    }
  }
  if (mode == nullptr) {
    VtCommandFailed("argument must be one of   autoBegin manualBegin transactionless");
  }
  VtToolSettings &s = VtSettings();
  // Setting the same mode again changes nothing and sends nothing to the session.
  if (s.transactionMode == mode) {
    VtWrite("transaction mode is unchanged\n");
    return;
  }
  // When logged out, only the stored mode changes. When logged in, the session is first asked
  // whether a transaction is open, because the message printed after the switch depends on that
  // answer.
  if (Vt().loggedIn && Vt().currentSession != 0) {
    OopType inTransaction = TwkPerform(kSystemClass, "inTransaction", nullptr, 0);
    VtCheckTwkErr();
    OopType symbol = TwkNewSymbol(mode);
    VtCheckTwkErr();
    TwkPerform(kSystemClass, "transactionMode:", &symbol, 1);
    // The symbol is queued for release ahead of the error check, so its release does not depend on
    // the check returning.
    VtQueueRelease(symbol);
    VtCheckTwkErr();
    VtWrite(std::string(inTransaction == OOP_TRUE ? "transaction aborted and mode changed to "
                                                  : "no transaction was in progress, "
                                                    "transaction mode changed to ") +
            mode + "\n");
  }
  // The mode is recorded whether or not a session was told.
  s.transactionMode = mode;
}

// SET SESSION: n.  A failed switch goes back to the session that was
// current; the tool then follows the library's current session.
void setSession() {
  VtTool &t = Vt();
  VtResetErrorRecord();
  int n = VtNextInt32Arg();
  int before = t.currentSession;
  // Asking for the session that is already current switches nothing; the steps below still
  // resynchronise with the library and prompt.
  if (n != before) {
    // The browsing context and compile environment are cleared before the switch, even when the
    // switch then fails.
    VtClearBrowsingContext();
    t.compileEnv = 0;
    VtResetErrorRecord();
    TwkSetSessionId(n);
    TwkErrorSType e;
    std::memset(&e, 0, sizeof e);
    if (TwkErr(&e)) {
      VtHandleError(e);
      // The session that was current is restored only if there was one, and the error from
      // restoring it is discarded.
      if (before != 0) {
        TwkSetSessionId(before);
        TwkErr(nullptr);
      }
      VtReleaseHeldOops(e);
    } else {
      t.currentSession = n;
    }
  }
  // The library has the last word: a non-positive id becomes 0 and logs the tool out. This also
  // overrides the assignment made on success.
  int now = TwkGetSessionId();
  t.currentSession = now > 0 ? now : 0;
  t.loggedIn = t.currentSession != 0;
  VtPrompt();
}

}  // namespace

// The settings are created once. autoStackSave takes its default from whether stdin is a terminal,
// and only on the first call, so a later SET AUTOSTACKSAVE is never overwritten.
VtToolSettings &VtSettings() {
  static VtToolSettings settings;
  if (!settings.autoStackSaveKnown) {
    settings.autoStackSaveKnown = true;
    settings.autoStackSave = Vt().stdinIsTty;
  }
  return settings;
}

// Returns true when the key is one of these rows and false otherwise, so the caller can try its
// next handler. The matched word is not used here.
bool VtSetSettingOption(const std::string &key, const std::string &, std::string (*value)()) {
  VtTool &t = Vt();
  VtToolSettings &s = VtSettings();
  int64_t n = 0;
  bool flag = false;
  if (key == "CATEGORY:") {
    needSession();
    VtCategoryCommand();
  } else if (key == "CLASS:") {
    setClass();
  } else if (key == "COMPILE_ENV:") {
    needSession();
    // Accepts only 0..7; for example, 8 prints the range error and keeps the old value.
    if (numberIn(value, 0, 7, "ERROR: arg out of range 0..7 for SET COMPILE_ENV:\n", &n)) {
      t.compileEnv = static_cast<unsigned>(n);
    }
  } else if (key == "ENVVAR") {
    std::string name = value();
    std::string text = value();
    // A zero result from HostSetEnv is treated as failure.
    if (HostSetEnv(name.c_str(), text.c_str()) == 0) {
      VtCommandFailed("putenv failed\n");
    }
  } else if (key == "INPUTPAUSEONERROR") {
    std::string word = VtUpperWord(value());
    if (word == "ON") {
      // ON takes effect only when input comes from a terminal; OFF also clears pauseOnError.
      t.inputPauseOnError = VtInputIsTerminal();
    } else if (word == "OFF") {
      t.inputPauseOnError = false;
      t.pauseOnError = false;
    } else {
      VtPrintErrorLine(OOP_ILLEGAL, "argument to 'SET INPUTPAUSEONERROR' must be ON or OFF\n");
    }
  } else if (key == "NRSDEFAULTS:") {
    std::string text = value();
    if (HostSetEnv("TARNWELL_NRS_ALL", text.c_str()) == 0) {
      VtCommandFailed("putenv failed\n");
    }
  } else if (key == "LEVEL:") {
    if (numberIn(value, -32768, 32767, "illegal size for SET LEVEL:\n", &n)) {
      VtDisplay().level = static_cast<int>(n);
    }
  } else if (key == "LIMIT:") {
    // Any non-negative 64-bit limit is accepted; negative values are refused.
    if (numberIn(value, 0, INT64_MAX, "illegal size for SET LIMIT:\n", &n)) {
      VtDisplay().byteLimit = n;
    }
  } else if (key == "LISTWINDOW") {
    if (numberIn(value, 0, 1024, "size not within 0..1024 inclusive for SET LISTWINDOW\n", &n)) {
      VtCode().listWindow = static_cast<int>(n);
    }
  } else if (key == "SESSION:") {
    setSession();
  } else if (key == "SESSIONINIT") {
    if (onOff("SESSIONINIT", value, &flag)) s.sessionInit = flag;
  } else if (key == "ENABLEREMOVEALL") {
    // The flag is stored inverted, so ON leaves remove-all enabled.
    if (onOff("ENABLEREMOVEALL", value, &flag)) VtCode().removeAllDisabled = !flag;
  } else if (key == "SINGLECOLUMN") {
    if (onOff("SINGLECOLUMN", value, &flag)) s.singleColumn = flag;
  } else if (key == "AUTOSTACKSAVE") {
    if (onOff("AUTOSTACKSAVE", value, &flag)) s.autoStackSave = flag;
  } else if (key == "SOURCESTRINGCLASS") {
    std::string word = VtUpperWord(value());
    // Unlike the ON/OFF rows, an invalid class name fails the whole command.
    if (word != "UNICODE16" && word != "STRING") {
      VtCommandFailed("arg to SOURCESTRINGCLASS  must be String or Unicode16\n");
    }
    s.sourceStringClassSet = true;
    VtCode().unicode16 = word == "UNICODE16";
  } else if (key == "STACKPAD") {
    // No text of its own: the refusal names the setting and its range.
    if (numberIn(value, 0, 256, "size not within 0..256 inclusive for SET STACKPAD\n", &n)) {
      s.stackPad = static_cast<int>(n);
    }
  } else if (key == "TAB") {
    // The width must be between 1 and 16, so 0 is refused.
    if (numberIn(value, 1, 16, "illegal size for SET TAB\n", &n)) {
      VtCode().tabWidth = static_cast<int>(n);
    }
  } else if (key == "TRAIT:") {
    setTrait();
  } else if (key == "TRANSACTIONMODE") {
    setTransactionMode(value);
  } else if (key == "INCONVERSION") {
    // This library is always remote.
    VtPrintErrorLine(OOP_ILLEGAL,
                     "SET INCONVERSION is only valid in vantor -l, this is a vantor -r process\n");
  } else {
    // The key is not one of these rows, so the caller's next handler gets it.
    return false;
  }
  return true;
}
