// References the tool no longer needs, queued per session and given up in
// batches of 100, so that a long script does not pin every result it saw
// in the session process.
#include <unordered_map>
#include <vector>

#include "twk_err_jump.h"
#include "twk_object.h"
#include "vt_library.h"
#include "vt_state.h"
#include "vt_tool.h"

namespace {

constexpr size_t kBatch = 100;

std::unordered_map<int, std::vector<OopType>> gPending;  // by session id

// Only references to objects of the session process are ever exported:
// specials (even low byte) and OOP_ILLEGAL have nothing to give up.
bool isObject(OopType oop) {
  return (oop & 1) != 0 && oop != OOP_ILLEGAL;
}

}  // namespace

void VtFlushReleases() {
  VtTool &t = Vt();
  auto it = gPending.find(t.currentSession);
  if (!t.loggedIn || it == gPending.end() || it->second.empty()) {
    return;
  }
  std::vector<OopType> batch;
  batch.swap(it->second);
  TwkErrorSType saved;
  bool held = VtTakeHeldError(&saved);
  TwkReleaseOops(batch.data(), static_cast<int32_t>(batch.size()));
  TwkErrorSType e;
  if (TwkErr(&e)) {
    TwkErr(nullptr);
    VtPrintErrorLine(OOP_ILLEGAL, "vantor TwkReleaseOops: Error " + std::to_string(e.number) +
                                      ", " + e.message + "\n");
  }
  if (held) {
    VtRestoreHeldError(saved);
  }
}

void VtQueueRelease(OopType oop) {
  VtTool &t = Vt();
  if (!t.loggedIn || !isObject(oop)) {
    return;
  }
  std::vector<OopType> &queue = gPending[t.currentSession];
  if (queue.size() >= kBatch) {
    VtFlushReleases();
  }
  gPending[t.currentSession].push_back(oop);
}

void VtReleaseHeldOops(const TwkErrorSType &e) {
  VtQueueRelease(e.context);
  VtQueueRelease(e.exceptionObj);
  for (int i = 0; i < e.argCount && i < TWK_MAX_ERROR_ARGS; ++i) {
    VtQueueRelease(e.args[i]);
  }
}

void VtForgetReleases(int session) {
  gPending.erase(session);
}
