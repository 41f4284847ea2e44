// The execution and expectation commands' object specifications, read by
// the one reader of specifications (vt_objspec.cpp).
#include "vt_object_args.h"

#include "vt_code_session.h"
#include "vt_library.h"
#include "vt_objects.h"

OopType &VtLastResult() {
  return VtCode().lastResult;
}

void VtForgetLastValues() {
  VtCodeState &c = VtCode();
  c.lastResult = OOP_NIL;
  c.lastText = OOP_NIL;
  c.pendingText.clear();
  c.havePendingText = false;
}

bool VtReadObjectSpec(bool required, VtObjSpec *out) {
  VtObjectSpec spec;
  *out = VtObjSpec();
  if (!VtParseObjectSpec(required, &spec)) {
    return false;
  }
  // A global's association is not kept: the value is what is used.
  if (spec.association != OOP_NIL) {
    VtQueueRelease(spec.association);
  }
  out->object = spec.object;
  out->kind = spec.kind;
  return true;
}
