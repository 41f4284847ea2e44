// The interpreter's one state record.
#include "vt_state.h"

VtTool &Vt() {
  // Built on first use and never destroyed: exit handlers and the interrupt
  // thread may still look at it while the process ends.
  static VtTool *tool = new VtTool();
  return *tool;
}
