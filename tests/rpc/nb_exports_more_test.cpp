// The non-blocking exports that nb_call_test.cpp leaves out: the forms with
// an environment, debug flags, a context or a traversal of their own.  Each
// sends its request code with its arguments in their places, and the poll
// gives back what the reply carries.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/nb_export_case.h"
#include "support/nb_items.h"
#include "support/rpc_peer_rig.h"
#include "twk_err_jump.h"
#include "twk_execute.h"
#include "twk_nb.h"
#include "twk_session.h"

namespace nb_exports_more_test {

using namespace rpc_test;

// The value the execute exports that take no context send in the context's place; the FromContext
// forms send their own reference (0x801 below) there instead.
constexpr OopType kIllegal = 0x1;
// The class reference that the string-execute exports without a class argument send first.
// TwkNbExecuteStrFromContextDbg sends its own class (0x901) in that slot.
constexpr OopType kStringClass = 0x12401;

// Builds a reply writer that puts one object reference into the reply. The cases expect the poll
// to give that reference back as the export's result.
std::function<void(peer::PeerWriter &)> answerOop(uint64_t oop) {
  // The lambda captures oop by value, so each case's writer keeps its own reference after
  // answerOop has returned.
  return [oop](peer::PeerWriter &o) { o.oop(oop); };
}

// An object, then a traversal buffer whose status is 1 ("more to come").
std::function<void(peer::PeerWriter &)> answerOopAndTrav(uint64_t oop) {
  // Used by the traversal exports. The object becomes the result kept in the caller's record, and
  // the traversal buffer fills the caller's buffer.
  return [oop](peer::PeerWriter &o) {
    o.oop(oop);
    o.travBuf(std::vector<uint8_t>(16, 0), 1, false);
  };
}

// Used by the clamped-traversal exports, whose reply carries only a traversal buffer and no object
// first.
void answerTrav(peer::PeerWriter &o) {
  o.travBuf(std::vector<uint8_t>(16, 0), 1, false);
}

// All the cases run in one test and share the static records below, so each traversal case has to
// reset them before its call.
TEST(NbExportsMoreTest, EachExportSendsItsRequestAndCollectsItsResult) {
  // Static, so the captureless lambdas of the table can name it; it goes out as NbOops({0x22}).
  static const OopType args1[] = {0x22};
  // Its capacity of 2048 is the NbU32(2048) that every traversal request carries.
  static NbTravBuf trav(2048);
  // Static like the others, because the loop reads clamped.resultOop after each case has run.
  static TwkClampedTravArgsSType clamped;
  // Records of the caller's own: a clamp, a level and retrieval flags that
  // must reach the request.
  const auto freshClamped = [] {
    // Starting from a zeroed record keeps an earlier case's resultOop from satisfying the next
    // case's check.
    clamped = TwkClampedTravArgsSType();
    // Traced into the request: clampSpec 0x901 is sent as NbOop(0x901), level 3 as NbI32(3), and
    // retrievalFlags 2 as NbI32(2). The trav buffer supplies the NbU32(2048).
    clamped.clampSpec = 0x901;
    clamped.travBuff = trav.buf;
    clamped.level = 3;
    clamped.retrievalFlags = 2;
  };
  // The selector TwkNbStep sends as its text item. The argument array holds the level, and the
  // flags item is 49 instead of 17.
  const std::string step = "_vantorStepOverInFrame:";
  // The TwkNbExecuteStrFromContextDbg case sends only the first 2 characters of "abc", as its
  // length argument says. Its class argument 0x901 replaces kStringClass.
  const std::vector<NbExportCase> cases = {
      {"TwkNbExecute_",
       98,
       [] { TwkNbExecute_(0x701, OOP_NIL, 5); },
       {NbOop(0x701), NbOop(kIllegal), NbOop(OOP_NIL), NbI32(17), NbU32(5)},
       answerOop(0x711),
       0x711},
      {"TwkNbExecuteDbg",
       98,
       [] { TwkNbExecuteDbg(0x701, OOP_NIL, 3); },
       {NbOop(0x701), NbOop(kIllegal), NbOop(OOP_NIL), NbI32(3), NbU32(0)},
       answerOop(0x712),
       0x712},
      {"TwkNbExecuteDbg_",
       98,
       [] { TwkNbExecuteDbg_(0x701, OOP_NIL, 3, 6); },
       {NbOop(0x701), NbOop(kIllegal), NbOop(OOP_NIL), NbI32(3), NbU32(6)},
       answerOop(0x713),
       0x713},
      {"TwkNbExecuteStr_",
       13,
       [] { TwkNbExecuteStr_("3+4", OOP_NIL, 4); },
       {NbOop(kStringClass), NbI64(3), NbText("3+4"), NbOop(kIllegal), NbOop(OOP_NIL), NbI32(17),
        NbU32(4)},
       answerOop(0x3a),
       0x3a},
      {"TwkNbExecuteStrDbg",
       13,
       [] { TwkNbExecuteStrDbg("1", OOP_NIL, 3); },
       {NbOop(kStringClass), NbI64(1), NbText("1"), NbOop(kIllegal), NbOop(OOP_NIL), NbI32(3),
        NbU32(0)},
       answerOop(0x3b),
       0x3b},
      {"TwkNbExecuteStrDbg_",
       13,
       [] { TwkNbExecuteStrDbg_("12", OOP_NIL, 3, 4); },
       {NbOop(kStringClass), NbI64(2), NbText("12"), NbOop(kIllegal), NbOop(OOP_NIL), NbI32(3),
        NbU32(4)},
       answerOop(0x3c),
       0x3c},
      {"TwkNbExecuteStrFromContext",
       13,
       [] { TwkNbExecuteStrFromContext("1", 0x801, OOP_NIL); },
       {NbOop(kStringClass), NbI64(1), NbText("1"), NbOop(0x801), NbOop(OOP_NIL), NbI32(17),
        NbU32(0)},
       answerOop(0x3d),
       0x3d},
      {"TwkNbExecuteStrFromContext_",
       13,
       [] { TwkNbExecuteStrFromContext_("1", 0x801, OOP_NIL, 9); },
       {NbOop(kStringClass), NbI64(1), NbText("1"), NbOop(0x801), NbOop(OOP_NIL), NbI32(17),
        NbU32(9)},
       answerOop(0x3e),
       0x3e},
      {"TwkNbExecuteStrFromContextDbg",
       13,
       [] { TwkNbExecuteStrFromContextDbg("abc", 2, 0x901, 0x801, OOP_NIL, 3); },
       {NbOop(0x901), NbI64(2), NbText("ab"), NbOop(0x801), NbOop(OOP_NIL), NbI32(3), NbU32(0)},
       answerOop(0x3f),
       0x3f},
      {"TwkNbExecuteStrTrav_",
       122,
       [freshClamped] {
         // Resets the shared record before the call, because the traversal exports read their
         // clamp, level, flags and buffer from it.
         freshClamped();
         // On the wire this call yields the text's length 1 and the text, kIllegal and nil, and
         // then the buffer's capacity. The record's level, clamp and flags follow, then the 6
         // passed here, then 17.
         TwkNbExecuteStrTrav_("7", kIllegal, OOP_NIL, &clamped, 6);
       },
       {NbI64(1), NbText("7"), NbOop(kIllegal), NbOop(OOP_NIL), NbU32(2048), NbI32(3), NbOop(0x901),
        NbI32(2), NbU32(6), NbI32(17)},
       answerOopAndTrav(0x40),
       1,
       0x40},
      {"TwkNbPerform_",
       77,
       [] { TwkNbPerform_(0x501, "size", args1, 1, 7); },
       {NbOop(0x501), NbText("size"), NbOops({0x22}), NbI32(17), NbU32(7)},
       answerOop(0x1a),
       0x1a},
      {"TwkNbPerformNoDebug",
       77,
       [] { TwkNbPerformNoDebug(0x501, "size", args1, 1, 3); },
       {NbOop(0x501), NbText("size"), NbOops({0x22}), NbI32(3), NbU32(0)},
       answerOop(0x1b),
       0x1b},
      {"TwkNbPerformNoDebug_",
       77,
       [] { TwkNbPerformNoDebug_(0x501, "size", args1, 1, 3, 7); },
       {NbOop(0x501), NbText("size"), NbOops({0x22}), NbI32(3), NbU32(7)},
       answerOop(0x1c),
       0x1c},
      // Without the flag the level alone is the SmallInteger argument.
      {"TwkNbStep",
       77,
       [] { TwkNbStep(0x501, 2); },
       {NbOop(0x501), NbText(step), NbOops({2 * 8 + 2}), NbI32(49), NbU32(0)},
       answerOop(0x1d),
       0x1d},
      {"TwkNbContinueWith",
       127,
       [] { TwkNbContinueWith(0x501, 0x601, 3, nullptr); },
       {NbOop(0x501), NbOop(0x601), NbI32(3), NbOop(kIllegal)},
       answerOop(0x602),
       0x602},
      {"TwkNbPerformTrav",
       120,
       [freshClamped] {
         // Same record reset as the other clamped cases. The export takes its clamp, level and
         // buffer from the record.
         freshClamped();
         // No trailing argument is passed, so the request carries 0 where TwkNbPerformTrav_ below
         // carries its 8.
         TwkNbPerformTrav(0x501, "yourself", args1, 1, &clamped);
       },
       {NbOop(0x501), NbText("yourself"), NbOops({0x22}), NbU32(2048), NbI32(3), NbOop(0x901),
        NbI32(2), NbU32(0), NbI32(17)},
       answerOopAndTrav(0x41),
       1,
       0x41},
      {"TwkNbPerformTrav_",
       120,
       [freshClamped] {
         // Record reset, so this case's resultOop check can only pass on 0x42.
         freshClamped();
         TwkNbPerformTrav_(0x501, "yourself", args1, 1, &clamped, 8);
       },
       {NbOop(0x501), NbText("yourself"), NbOops({0x22}), NbU32(2048), NbI32(3), NbOop(0x901),
        NbI32(2), NbU32(8), NbI32(17)},
       answerOopAndTrav(0x42),
       1,
       0x42},
      {"TwkNbPerformTraverse",
       120,
       [] { TwkNbPerformTraverse(0x501, "yourself", args1, 1, trav.buf, 2); },
       {NbOop(0x501), NbText("yourself"), NbOops({0x22}), NbU32(2048), NbI32(2), NbOop(OOP_NIL),
        NbI32(0), NbU32(0), NbI32(17)},
       answerOopAndTrav(0x43),
       1},
      {"TwkNbPerformTraverse_",
       120,
       [] { TwkNbPerformTraverse_(0x501, "yourself", args1, 1, trav.buf, 2, 8); },
       {NbOop(0x501), NbText("yourself"), NbOops({0x22}), NbU32(2048), NbI32(2), NbOop(OOP_NIL),
        NbI32(0), NbU32(8), NbI32(17)},
       answerOopAndTrav(0x44),
       1},
      {"TwkNbClampedTrav",
       119,
       [freshClamped] {
         // This export takes its clamp spec and level from the record, where
         // TwkNbClampedTraverseObjs takes them as arguments.
         freshClamped();
         // The reply is only a traversal buffer, so the record's resultOop stays 0 and the loop
         // skips its check.
         TwkNbClampedTrav(args1, 1, &clamped);
       },
       {NbOop(0x901), NbI32(3), NbU32(2048), NbI32(2), NbOops({0x22})},
       answerTrav,
       1},
      {"TwkNbClampedTraverseObjs",
       119,
       [] { TwkNbClampedTraverseObjs(0x901, args1, 1, trav.buf, 2); },
       {NbOop(0x901), NbI32(2), NbU32(2048), NbI32(0), NbOops({0x22})},
       answerTrav,
       1},
  };
  // The TwkNbPerformTraverse cases pass a raw buffer and no record. They list no record result, so
  // the check below does not apply to them.
  for (const NbExportCase &c : cases) {
    NbRunExportCase(c);
    // Only cases that name a record result check clamped.resultOop; each of them calls
    // freshClamped first.
    if (c.recordResult != 0) {
      // Names the failing case in the message, since all cases share one test.
      SCOPED_TRACE(c.name);
      EXPECT_EQ(clamped.resultOop, c.recordResult);
    }
  }
}

}  // namespace nb_exports_more_test
