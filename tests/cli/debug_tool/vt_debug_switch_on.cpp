// The test build of vantor: every login makes a session that counts as
// made by DEBUGVELL, so that the commands only such a session runs, and
// those it refuses, can be tried against the stand-in.  Linked ahead of the
// interpreter's archive, this definition replaces the tool's own (which
// answers false) in this program only.
#include "vt_session_data.h"

bool VtLoginMakesDebugSession() {
  return true;
}
