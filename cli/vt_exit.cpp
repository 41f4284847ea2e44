// EXIT, QUIT, EXITIFNOERROR, ERRORCOUNT and the one way out of the tool.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "host_exit.h"
#include "host_kbint.h"
#include "twk_init.h"
#include "vt_commands.h"
#include "vt_exception.h"
#include "vt_expect.h"
#include "vt_library.h"
#include "vt_objects.h"
#include "vt_session_data.h"
#include "vt_stack.h"
#include "vt_state.h"
#include "vt_text.h"
#include "vt_tool.h"

void VtLogoutAndExit(int64_t status, int line) {
  if (static_cast<uint64_t>(status) >= (uint64_t{1} << 31)) {
    status = std::numeric_limits<int32_t>::max();
  }
  // The shell sees only the low byte of a status: 256 would read as
  // success.  Anything above 255 is reported as 255.
  if (status > 255) {
    status = 255;
  }
  VtSessionData *d = VtGetSessionData();
  if (d != nullptr && d->debugSession) {
    try {
      VtDetachLogout();
    } catch (const VtrException &) {
      // The tool ends all the same; the other sessions are still logged out.
    }
  }
  VtLogoutAllSessions();
  VtCloseAllFiles(true, false);
  TwkShutdown_(0);
  VtFlushAll();
  UtlExit(static_cast<int>(status), line, 0);
  std::_Exit(static_cast<int>(status));  // UtlExit returns only when already exiting
}

void VtPanicExit() {
  VtTool &t = Vt();
  // Interrupts off: a Ctrl-C typed at the last pause must not run the
  // handler again, which would end the tool before the user has read why.
  HostEnableKbInt(SIG_IGN);
  static const char panic[] = "\n[Panic; exiting Vantor]\n";
  VtWrite(panic);
  if (!t.stderrIsTty || !t.stdoutIsTty) {
    // Standard error is a stream of its own: the line goes there too.
    std::fputs(panic, stderr);
    std::fflush(stderr);
  }
  // The third interrupt left its flag set; the pause would take it for a
  // new one and unwind out of the tool's last function.
  VtClearInterrupt();
  try {
    VtPause("About to exit vantor", false);
  } catch (const VtrException &) {
    // Nothing is left to unwind to: the tool ends all the same.
  }
  // The session did not answer its breaks: no logout is sent to it.
  VtCloseAllFiles(true, false);
  VtFlushAll();
  UtlExit(2, __LINE__, 0);
  std::_Exit(2);
}

void VtExitCommand(int code) {
  VtTool &t = Vt();
  const char *name = code == VT_CMD_EXIT ? "EXIT" : "QUIT";
  if ((t.inDepth > 0 || VtIfErrReplaying()) && t.stdinIsTty) {
    t.commandText.pos = t.commandText.text.size();
    VtForceEcho(1);
    if (t.buffering) {
      VtFlushInitBuffer(true);
    }
    VtWrite(std::string("vantor ignoring ") + name +
            " within INPUT or IFERR when interactive, stdin is a tty\n");
    return;
  }
  int64_t status = t.errorCount != 0 ? 1 : 0;
  size_t before = t.commandText.pos;
  if (VtNextToken(false)) {
    const std::string &word = t.token.text;
    if (word.empty() || std::string("+-0123456789").find(word[0]) == std::string::npos) {
      // An object specification (ErrorCount, a DEFINEd name, ...) must give
      // a SmallInteger.
      t.commandText.pos = before;
      VtObjectSpec spec;
      VtParseObjectSpec(true, &spec);
      if ((spec.object & 7) != 2) {
        VtCommandFailed("Expected a numeric argument.\n");
      }
      status = static_cast<int64_t>(spec.object) >> 3;
    } else {
      status = VtParseInteger(word);
    }
  }
  // An attachment made by DEBUGVELL is told that the debugging ends.
  VtSetSessionState(code);
  VtLogoutAndExit(status, __LINE__);
}

void VtExitIfNoErrorCommand() {
  VtTool &t = Vt();
  if (t.errorCount != 0) {
    t.quiet = false;
    return;
  }
  VtLogoutAndExit(0, __LINE__);
}

void VtErrorCountCommand() {
  VtWrite(std::to_string(Vt().errorCount) + "\n");
}
