// Saved stacks shown frame by frame: frame lines, a frame's temporaries,
// and the selection of frames and stacks.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

#include "twk_object.h"
#include "vt_code_session.h"
#include "vt_exception.h"
#include "vt_library.h"
#include "vt_object_args.h"
#include "vt_objects.h"
#include "vt_session_data.h"
#include "vt_stack.h"
#include "vt_state.h"
#include "vt_tool.h"

// The settings are copied once, on the first call. Later changes to VtDisplay or VtSettings do not
// reach them.
VtStackSettings &VtStackSet() {
  static VtStackSettings settings{VtDisplay().level, VtDisplay().oops, VtDisplay().stackTemps,
                                  VtSettings().singleColumn, VtSettings().stackPad};
  return settings;
}

namespace {

// Fetches at most count elements, starting at index 1. For example, an array of size 5 with count
// 2 gives 2 elements. A size of 0 or less gives an empty vector.
std::vector<OopType> fetchElements(OopType array, int64_t count) {
  std::vector<OopType> out;
  int64_t size = TwkFetchVaryingSize_(array);
  VtCheckTwkErr();
  size = std::min(size, count);
  if (size <= 0) return out;
  out.resize(static_cast<size_t>(size));
  TwkFetchVaryingOops(array, 1, out.data(), static_cast<int32_t>(size));
  VtCheckTwkErr();
  return out;
}

int64_t sizeOf(OopType array) {
  int64_t size = TwkFetchVaryingSize_(array);
  VtCheckTwkErr();
  return size;
}

bool classOops() {
  return VtDisplay().classOops;
}

// Writes the temporaries of one frame, tracking the output column.
struct TempWriter {
  // The layout width used to decide whether the next temporary fits on the same line.
  int width = 1;
  size_t column = 0;

  void write(const std::string &text) {
    VtWrite(text);
    size_t nl = text.rfind('\n');
    // After a newline, the column is the number of characters after the last one. For example,
    // "ab\ncd" gives column 2.
    column = nl == std::string::npos ? column + text.size() : text.size() - nl - 1;
  }

  // One value with the object display.  A client error that leaves the
  // session usable is reported and the value counts as not shown; any
  // other error ends the command.
  bool display(OopType value) {
    const VtDisplaySettings &s = VtDisplay();
    VtDisplayParams p;
    p.level = VtStackSet().level;
    p.indent = 1;
    p.showHeader = s.oops;
    p.bytesMode = s.bytesMode;
    p.limitText = true;
    p.oneBased = s.oneBased;
    p.serverCalls = true;
    p.componentStyle = true;
    // The column is handed to the object display through vtOutputColumn and read back after it,
    // clamped at 0.
    vtOutputColumn = static_cast<int64_t>(column);
    try {
      VtDisplayObject(value, p);
    } catch (const VtrException &e) {
      if (e.kind != VT_EXC_LIBRARY) throw;
      TwkErrorSType error;
      if (!VtTakeHeldError(&error)) throw;
      // Fatal errors and error numbers of 4000 or more end the command. Smaller errors release
      // their held objects, reset the error record and are reported inline.
      if (error.fatal != 0 || error.number >= 4000) VtRaiseLibraryError(error);
      VtReleaseHeldOops(error);
      VtResetErrorRecord();
      write("  Error in dDisplayObject\n");
      return false;
    }
    column = static_cast<size_t>(std::max<int64_t>(vtOutputColumn, 0));
    return true;
  }

  // False when the name is hidden or its value could not be shown.
  bool show(const std::string &name, OopType value) {
    VtStackSettings &st = VtStackSet();
    // Names starting with '.' are hidden unless stackTemps is set.
    if (!st.stackTemps && !name.empty() && name[0] == '.') return false;
    if (column == 0) write("    ");
    write(name + " ");
    if (!display(value)) return false;
    int w = width;
    // The output drops to one column when single-column mode, CLASSOOPS or a bytes mode is on, or
    // when input is not a terminal.
    if (st.singleColumn || classOops() || VtDisplay().bytesMode != 0 || !Vt().stdinIsTty) w = 1;
    // A temporary is followed by ";   " when more than 14 columns remain before the width. For
    // example, width 80 at column 60 leaves 20. Otherwise a newline follows, so width 1 always
    // gives one temporary per line.
    if (w - static_cast<int>(column) > 14) {
      write(";   ");
    } else {
      write("\n");
    }
    return true;
  }
};

// Restores LEVEL however the display ends.
struct LevelKeeper {
  // The level is captured when the keeper is built and written back when it is destroyed. This
  // undoes the lowering that the short form makes in VtDisplayStack.
  int saved = VtStackSet().level;
  ~LevelKeeper() { VtStackSet().level = saved; }
};

// When required, a missing stack fails the command. Otherwise the message is printed and null is
// returned.
VtSavedStack *requireStack(bool required) {
  VtSavedStack *s = VtCurrentSavedStack();
  if (s == nullptr) {
    if (required) VtCommandFailed("Stack is not active\n");
    VtWrite("Stack is not active\n");
  }
  return s;
}

}  // namespace

namespace {

// The frame line's text after "level ": -2 beyond the end of the stack, 0
// a frame recursed through the application, 1 a description (and the
// frame's method in *method).
int describeFrame(int slot, int level, std::string *text, OopType *method = nullptr) {
  // Asks the process for the frame's description padded to stackPad. The text is capped at 4094
  // characters, and the step-point string is appended only when more than 20 characters of room
  // remain. For example, 4000 characters plus " " leave 93, so at most 93 step characters are
  // added.
  VtSessionData *d = VtGetSessionData();
  if (d == nullptr || slot < 0 || slot >= VT_STACK_SLOTS) return -2;
  const OopType process = d->stacks[slot].process;
  OopType descr =
      VtSend(process,
             "_vantorDescrForFrame:padTo:", {VtSmallInt(level), VtSmallInt(VtStackSet().stackPad)});
  if (descr == OOP_NIL) return -2;
  std::vector<OopType> parts = fetchElements(descr, 2);
  VtGiveUp(descr);
  if (parts.empty() || parts[0] == OOP_NIL) {
    *text = "<recursed through application>";
    return 0;
  }
  if (method != nullptr) *method = parts[0];
  *text = parts.size() > 1 ? VtTextOf(parts[1]) : std::string();
  if (text->size() > 4094) text->resize(4094);
  *text += " ";
  if (4094 - text->size() > 20) {
    OopType step = VtSend(process, "_stepPointStringAt:", {VtSmallInt(level)});
    std::string stepText = VtTextOf(step);
    VtGiveUp(step);
    *text += stepText.substr(0, 4094 - text->size());
  }
  return 1;
}

bool matches(const std::string &text, const std::string &pattern, const std::string &pattern2) {
  // Both patterns must occur as substrings, and an empty pattern matches anything.
  return (pattern.empty() || text.find(pattern) != std::string::npos) &&
         (pattern2.empty() || text.find(pattern2) != std::string::npos);
}

}  // namespace

// Returns -2 beyond the end of the stack, 0 when the pattern filters the frame out, and 1 when the
// line is printed. Recursed frames ignore the pattern. "==>" marks a current frame that has a
// description, or any current frame when there is no pattern.
int VtPrintFrameLine(const std::string &prefix, int slot, int level, bool current,
                     const std::string &pattern, const std::string &pattern2) {
  std::string text;
  OopType method = OOP_NIL;
  const int kind = describeFrame(slot, level, &text, &method);
  if (kind == -2) return -2;
  if (kind == 1 && !matches(text, pattern, pattern2)) return 0;
  const bool marker = current && (kind == 1 || pattern.empty());
  if (kind == 1 && classOops()) {
    char id[48];
    std::snprintf(id, sizeof id, "   [methId %" PRIu64 "]", static_cast<uint64_t>(method));
    text += id;
  }
  VtWrite(prefix + (marker ? "==> " : "") + std::to_string(level) + " " + text + "\n");
  return 1;
}

// Returns 1 for a matching described frame, -1 for a non-matching or recursed frame, and -2 beyond
// the end of the stack.
int VtFrameMatches(int slot, int level, const std::string &pattern) {
  std::string text;
  const int kind = describeFrame(slot, level, &text);
  if (kind < 0) return kind;
  return kind == 1 && matches(text, pattern, "") ? 1 : -1;
}

// When contents is nil, it is fetched here and released at the end. Contents passed in by the
// caller are left for the caller. Header slot 3 holds _VC, slot 7 self, slot 8 the names and slot
// 9 the receiver. The values follow the 10-slot header.
void VtDisplayFrameContents(int level, OopType contents, bool showReceiver) {
  VtSavedStack *s = VtCurrentSavedStack();
  if (s == nullptr) return;
  bool fetched = false;
  if (contents == OOP_NIL) {
    contents = VtSend(s->process, "_frameContentsAt:", {VtSmallInt(level)});
    if (contents == OOP_NIL) return;
    fetched = true;
  }
  std::vector<OopType> head = fetchElements(contents, 10);
  if (head.empty() || head[0] == OOP_NIL || head.size() < 10) {
    if (fetched) VtGiveUp(contents);
    return;
  }
  const OopType self = head[7], names = head[8], receiver = head[9];
  const int64_t contentsSize = sizeOf(contents);
  std::vector<OopType> nameOops =
      names == OOP_NIL ? std::vector<OopType>() : fetchElements(names, contentsSize - 10);
  std::vector<OopType> values;
  if (!nameOops.empty()) {
    std::vector<OopType> all(static_cast<size_t>(10 + nameOops.size()));
    TwkFetchVaryingOops(contents, 1, all.data(), static_cast<int32_t>(all.size()));
    VtCheckTwkErr();
    values.assign(all.begin() + 10, all.end());
  }
  std::vector<std::string> nameTexts;
  for (OopType n : nameOops) nameTexts.push_back(VtTextOf(n));
  const VtTempLayout layout = VtLayoutTemps(nameTexts, contentsSize, VtStackSet().stackTemps);
  nameTexts.resize(layout.count);
  TempWriter out;
  out.width = layout.width;
  if (showReceiver) {
    // self is shown only when it is not nil and differs from the receiver.
    if (receiver != self && self != OOP_NIL) out.show("self", self);
    out.show("receiver", receiver);
  }
  int skipped = 0;
  for (size_t i = 0; i < nameTexts.size(); ++i) {
    if (!out.show(nameTexts[i], values[i])) ++skipped;
  }
  // The skipped count covers hidden names and values whose display failed.
  if (skipped > 0) {
    if (out.column != 0) out.write("\n");
    out.write("(skipped " + std::to_string(skipped) + " temps)\n");
  }
  if (classOops() && head[3] != OOP_NIL) out.show("_VC", head[3]);
  if (out.column != 0) out.write("\n");
  if (names != OOP_NIL) VtGiveUp(names);
  if (fetched) VtGiveUp(contents);
}

// The short form lowers LEVEL by one for the call, or shows no temporaries when LEVEL is already
// 0. n is the selected frame level.
void VtDisplayStack(int start, int count, bool required, bool shortForm, const std::string &pattern,
                    const std::string &pattern2, bool hideProcess) {
  VtSavedStack *s = requireStack(required);
  if (s == nullptr) return;
  VtSessionData *d = VtGetSessionData();
  const int slot = static_cast<int>(d->currentStack);
  LevelKeeper keep;
  VtStackSettings &st = VtStackSet();
  bool temps = true;
  if (shortForm) {
    if (st.level > 0) {
      st.level -= 1;
    } else {
      temps = false;
    }
  }
  const int n = s->frameLevel < 0 ? VT_WHOLE_STACK : s->frameLevel;
  const bool whole = count == VT_WHOLE_STACK;
  int first = pattern.empty() ? VtFirstFrameOf(start, count, n) : whole ? 1 : n;
  // With a negative start and a pattern, the search runs back from n-1 for -start matches, and the
  // display begins at the earliest one. For example, with n=10, start=-2 and matches at 8 and 5,
  // first becomes 5 and count grows by 5.
  if (!whole && start < 0) {
    if (!pattern.empty()) {
      int found = 0;
      for (int k = n - 1; k >= 1 && found < -start; --k) {
        if (VtFrameMatches(slot, k, pattern) == 1) {
          ++found;
          first = k;
        }
      }
      count += n - first;
    }
  }
  int shown = 0;
  bool matched = false;
  // The loop stops after count printed lines or at the end of the stack. Lines filtered out by the
  // pattern do not count.
  for (int level = first; shown < count; ++level) {
    OopType contents = VtSend(s->process, "_frameContentsAt:", {VtSmallInt(level)});
    if (contents == OOP_NIL) break;
    // Without a pattern, the selected level is marked when more than one frame is shown. With a
    // pattern, the first matching line is marked and also becomes the selected frame.
    const bool current = pattern.empty() ? level == n && count > 1 : !matched;
    int printed = VtPrintFrameLine("", slot, level, current, pattern, pattern2);
    if (printed == 1) {
      ++shown;
      if (!pattern.empty() && !matched) {
        matched = true;
        s->frameLevel = level;
      }
      if (temps) VtDisplayFrameContents(level, contents, true);
    }
    VtGiveUp(contents);
  }
  // The process line appears only for a whole-stack display with oops on, unless the caller hides
  // it.
  if (whole && st.oops && !hideProcess) {
    char line[64];
    std::snprintf(line, sizeof line, "  [TwProcess %" PRIu64 "]\n",
                  static_cast<uint64_t>(s->process));
    VtWrite(line);
  }
}

// Clears the current method, checks that the frame exists, stores the level and shows it, and only
// then fetches the method. A library error from that fetch is dropped, so the selection stands
// with no current method.
void VtSelectFrame(int level, bool show) {
  VtSetSlot(VtCode().currentMethod, OOP_NIL);
  VtSavedStack *s = requireStack(true);
  OopType offset = VtSend(s->process, "_frameOffsetAt:", {VtSmallInt(level)});
  if (offset == OOP_NIL) VtCommandFailed("frame is beyond end of stack\n");
  s->frameLevel = level;
  if (show) {
    VtDisplayStack(0, 1, true, false);
  } else {
    VtPrintFrameLine("", static_cast<int>(VtGetSessionData()->currentStack), level, false, "", "");
  }
  try {
    OopType method = VtSend(s->process, "_vantorMethodAt:", {VtSmallInt(level)});
    VtSetSlot(VtCode().currentMethod, method);
  } catch (const VtrException &e) {
    if (e.kind != VT_EXC_LIBRARY) throw;
    TwkErrorSType dropped;
    VtTakeHeldError(&dropped);
    VtResetErrorRecord();
  }
}

// VT_SELECTED_STACK means the selected slot. The range is 0..lastStack. With clear, the slot is
// released instead of selected.
void VtSelectSavedStack(int n, bool clear, bool wholeStack) {
  VtSessionData *d = VtGetSessionData();
  if (d == nullptr) VtCommandFailed("no stacks available\n");
  if (n == VT_SELECTED_STACK) {
    if (d->currentStack < 0) VtCommandFailed("no stack selected\n");
    n = static_cast<int>(d->currentStack);
  }
  if (n < 0 || n > d->lastStack) {
    VtCommandFailed("stack number must be >= 0 and <= " + std::to_string(d->lastStack) + " \n");
  }
  if (clear) {
    VtReleaseSavedStack(n, true);
    return;
  }
  d->currentStack = n;
  const OopType process = d->stacks[n].process;
  std::string name;
  // An empty slot prints no name.
  if (process != OOP_NIL) {
    OopType printName = VtSend(process, "_vantorPrintName");
    name = VtTextOf(printName).substr(0, 255);
    VtGiveUp(printName);
  }
  char head[96];
  std::snprintf(head, sizeof head, "Thread %d TwProcess %" PRIu64 "  ", n,
                static_cast<uint64_t>(process));
  VtWrite(head + name + "\n");
  // wholeStack shows every frame with the process line hidden. Otherwise only the selected frame
  // is shown.
  if (wholeStack) {
    VtDisplayStack(0, VT_WHOLE_STACK, true, true, "", "", true);
  } else {
    VtDisplayStack(0, 1, true, true);
  }
}
