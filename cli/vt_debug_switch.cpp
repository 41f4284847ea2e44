// Whether a login makes a session that the tool treats as made by
// DEBUGVELL.
//
// A real one needs a debugger connection to a session process, which
// cannot be made on this platform, so the commands that only such a session
// runs (DETACH, RESUME, KILL) and the refusals it gives could never be
// exercised.  The tool's own build answers false here: there is no switch
// in it at all, not even one that an environment variable could turn on.
// The test build of the tool (tests/cli/debug_tool) links its own
// definition of this one function ahead of this library's archive, so the
// archive member that holds this file is never taken into that program.
// Keep this file to this one function: anything else defined here would
// clash in that link.
#include "vt_session_data.h"

bool VtLoginMakesDebugSession() {
  return false;
}
