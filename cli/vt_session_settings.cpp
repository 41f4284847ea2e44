// The settings that take effect in the session process, applied right
// after a login: the transaction mode, the session's initialisation, the
// source string class against the repository's string configuration, and
// the cache name.
#include <cinttypes>
#include <cstdio>

#include "twk_err_jump.h"
#include "twk_messages.h"
#include "twk_object.h"
#include "twk_session.h"
#include "twk_settings.h"
#include "twk_symbols.h"
#include "vt_exception.h"
#include "vt_code_session.h"
#include "vt_library.h"
#include "vt_objects.h"
#include "vt_session_data.h"
#include "vt_state.h"
#include "vt_tool.h"

namespace {

constexpr OopType kSystemClass = 76033;
// The tool's execution flags (none of its own) plus 1, as RUN sends.
constexpr int32_t kExecutionFlags = 1;
constexpr OopType kCurrentSessionClass = 103937;
constexpr OopType kGlobals = 207361;
constexpr OopType kStringConfigString = 74753;
constexpr OopType kStringConfigUnicode16 = 154625;

// When SESSIONINIT is off, this only reports whether the initialisation ran anyway. When it is on
// and already ran, nothing happens. Otherwise TwCurrentSession initialize is sent unless the
// repository is in conversion. An error restores the held error and throws VtrException with its
// number.
void initializeSession(bool alreadyRan) {
  VtToolSettings &s = VtSettings();
  if (!s.sessionInit) {
    if (alreadyRan) {
      VtWrite("VM executed  TwCurrentSession initialize  \n");
      VtWrite("HTN_ALLOW_NO_SESSION_INIT=FALSE overrides SET SESSIONINIT OFF\n");
    } else {
      VtWrite("skipping  TwCurrentSession initialize   because SET SESSIONINIT OFF\n");
    }
    return;
  }
  if (alreadyRan) {
    return;
  }
  if (TwkDllDbInConversion()) {
    VtWrite("skipping   TwCurrentSession initialize   because TwkDllDbInConversion() returned 1\n");
    return;
  }
  VtExecutionScope executing(VT_EXEC_SESSION_INIT);
  OopType answer =
      TwkPerformNoDebug_(kCurrentSessionClass, "initialize", nullptr, 0, kExecutionFlags, 0);
  // The execution scope covers only the send, and is closed before its error is examined.
  executing.end();
  TwkErrorSType e;
  if (TwkErr(&e)) {
    VtWrite("Error during vantor execution of TwCurrentSession initialize \n");
    VtRestoreHeldError(e);
    throw VtrException(e.number, VT_EXC_LIBRARY);
  }
  VtQueueRelease(answer);
}

void followStringConfiguration() {
  VtToolSettings &s = VtSettings();
  VtTool &t = Vt();
  // Starts as OOP_ILLEGAL, which matches neither configuration.
  OopType config = OOP_ILLEGAL;
  TwkSymDictAt(kGlobals, "StringConfiguration", &config, nullptr);
  VtCheckTwkErr();
  char text[128];
  // An explicit sourcestringclass is never changed here; a mismatch with the repository only draws
  // a warning.
  if (s.sourceStringClassSet) {
    if (config == kStringConfigString && VtCode().unicode16) {
      VtWrite(
          "WARNING, vantor sourcestringclass is Unicode16, repository StringConfiguration is "
          "String\n");
    } else if (config == kStringConfigUnicode16 && !VtCode().unicode16) {
      VtWrite(
          "WARNING, vantor sourcestringclass is String, repository StringConfiguration is "
          "Unicode16\n");
    } else if (config != kStringConfigString && config != kStringConfigUnicode16) {
      std::snprintf(text, sizeof text,
                    "WARNING: repository has unrecognized StringConfiguration oop %" PRIu64 "\n",
                    config);
      VtWrite(text);
    }
    return;
  }
  // The tool follows the repository. For example, with unicode16 off and a Unicode16
  // configuration, wanted becomes 1 and the current input's fileFormat becomes 1. The flag flips,
  // and "sourcestringclass is now Unicode16" is written unless quiet. An unrecognized
  // configuration keeps the current class.
  int wanted = VtCode().unicode16 ? 1 : 0;
  if (config == kStringConfigString) {
    wanted = 0;
  } else if (config == kStringConfigUnicode16) {
    wanted = 1;
    t.in[t.inDepth].fileFormat = 1;
  } else {
    std::snprintf(text, sizeof text, "WARNING: unrecognized StringConfiguration oop %" PRIu64 "\n",
                  config);
    VtWrite(text);
  }
  if (wanted != (VtCode().unicode16 ? 1 : 0)) {
    VtCode().unicode16 = wanted == 1;
    if (!t.quiet) {
      VtWrite(std::string("sourcestringclass is now ") + (wanted == 1 ? "Unicode16" : "String") +
              " \n");
    }
  }
}

}  // namespace

void VtApplySessionSettings(bool alreadyRan) {
  VtToolSettings &s = VtSettings();
  // An error raised from here on ends the initialisation files.
  VtMarkSessionInit(true);
  // The default mode needs no send; any other mode name is sent as a new symbol, which is queued
  // for release after the send.
  if (s.transactionMode != "autoBegin") {
    OopType symbol = TwkNewSymbol(s.transactionMode.c_str());
    VtCheckTwkErr();
    OopType answer = TwkPerform(kSystemClass, "transactionMode:", &symbol, 1);
    VtQueueRelease(symbol);
    VtCheckTwkErr();
    VtQueueRelease(answer);
  }
  initializeSession(alreadyRan);
  followStringConfiguration();
  // Only a remote session not in conversion gets the cache name, cut to at most VT_CACHE_NAME_MAX
  // characters.
  if (!TwkDllDbInConversion() && TwkSessionIsRemote()) {
    OopType name = TwkNewString(Vt().cacheName.substr(0, VT_CACHE_NAME_MAX).c_str());
    VtCheckTwkErr();
    OopType answer = TwkPerform(kSystemClass, "_cacheName:", &name, 1);
    VtQueueRelease(name);
    VtCheckTwkErr();
    VtQueueRelease(answer);
  }
  // Reached only when no step above left early; otherwise the mark stays set.
  VtMarkSessionInit(false);
}
