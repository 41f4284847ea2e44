// Putting code into the repository: CATEGORY:, METHOD:, CLASSMETHOD:,
// TMETHOD, TRMETHOD:, TRCLASSMETHOD:, the REMOVEALL commands and
// PROTECTMETHODS / UNPROTECTMETHODS.
#include <cctype>

#include "twk_messages.h"
#include "twk_object.h"
#include "vt_code.h"
#include "vt_code_session.h"
#include "vt_commands.h"
#include "vt_exception.h"
#include "vt_expect.h"
#include "vt_library.h"
#include "vt_state.h"
#include "vt_tool.h"

namespace {

// Runs the argument reading of a command with a text block: when it is
// refused, the block is still read (and dropped), so that its lines never
// run as commands.
template <typename F>
void beforeBlock(int code, char terminator, F readArgs) {
  // On a refused argument the rest of the command line is skipped before the block is read, so the
  // block's reading starts after this line; the exception is then rethrown, so the command still
  // ends as refused.
  try {
    readArgs();
  } catch (const VtrException &) {
    VtTool &t = Vt();
    t.commandText.pos = t.commandText.text.size();
    VtReadTextBlock(code, terminator);
    throw;
  }
}

}  // namespace

// The answer of a compile: nil or true is success; anything else is a
// text of warnings for the error side.
void VtCompileAnswer(OopType answer) {
  // Both nil and true count as success and give a true result with no further output.
  if (answer == OOP_NIL || answer == VT_OOP_TRUE) {
    VtTrueResult();
    return;
  }
  VtForceEcho(0);
  std::string text = VtTextOf(answer);
  // A missing final newline is added, e.g. the text "x unused" is written as "x unused\n", so the
  // next output starts on its own line.
  if (text.empty() || text.back() != '\n') text += '\n';
  {
    VtTool &t = Vt();
    // The output lock is held for the write, so other writers cannot interleave with the warning
    // text.
    std::lock_guard<std::recursive_mutex> hold(t.outputLock);
    VtLogWriteLocked(text.data(), text.size(), t.echo, true, false, true);
  }
  // The answer is given up only after its text has been copied out, and the optional pause comes
  // last, after the warning is written.
  VtGiveUp(answer);
  if (Vt().pauseOnWarning) VtPause("warning", true);
}

void VtCategoryCommand() {
  // Quotes are read, so that LOOKUP's "category: 'instance creation'" line
  // names the whole category when it is read back.
  VtNextToken(true);
  std::string word = Vt().token.text;
  // A lone ":" token is skipped, so both "category: x" and "category : x" name x.
  if (word == ":") {
    VtNextToken(true);
    word = Vt().token.text;
  }
  VtSetSlot(VtCode().currentCategory, VtNewText(word));
  VtTrueResult();
}

void VtMethodCommand(int code) {
  VtTool &t = Vt();
  VtCodeState &c = VtCode();
  // TMETHOD reads its block up to "]" and hands it whole to the Tonel reader; it reads no class
  // argument and does not use the current class or category.
  if (code == VT_CMD_TMETHOD) {
    std::string block = VtReadTextBlock(code, ']');
    OopType text = VtNewText(block);
    VtSetLastText(text);
    c.execText = false;
    OopType reader = VtTonelReader();
    OopType answer =
        VtSend(reader, "vantorCompileTonelMethod:envId:", {text, VtSmallInt(t.compileEnv)}, 1);
    VtCompileAnswer(answer);
    return;
  }
  const bool classSide = code == VT_CMD_CLASSMETHOD;
  unsigned dictEnv = t.compileEnv;
  // dictEnv starts as the compile environment; an optional "dictionaryEnv: n" after the class
  // (keyword in any case) replaces it, e.g. "dictionaryEnv: 3" gives 3, while 8 or -1 keeps the
  // default and sets a failed result.
  beforeBlock(code, '%', [&] {
    VtReadClassArg(false);
    std::string word;
    if (c.currentClass != OOP_NIL && VtNextWordUntil(false, nullptr, &word)) {
      std::string lower = word;
      for (char &ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      if (lower != "dictionaryenv:") {
        VtFailedResult("ERROR: unrecognized token '" + word + "' after method directive\n");
        // An unknown word skips the rest of the line, so nothing after it is taken as an argument.
        t.commandText.pos = t.commandText.text.size();
      } else {
        int n = VtNextInt32Arg();
        if (n < 0 || n > 7) {
          VtFailedResult("ERROR: arg to dictionaryEnv: not in range 0..7\n");
        } else {
          dictEnv = static_cast<unsigned>(n);
        }
      }
    }
  });
  // The block is read before the class check, so its lines are consumed even when the command then
  // fails.
  std::string block = VtReadTextBlock(code, '%');
  OopType text = VtNewText(block);
  VtSetLastText(text);
  c.execText = false;
  if (c.currentClass == OOP_NIL) {
    VtSetLastText(OOP_NIL);
    VtCommandFailed("No class has been specified.\n");
  }
  // lastClassSide is the side that a later EDIT LAST compiles its text against.
  c.lastClassSide = classSide;
  OopType answer = TwkCompileMethod_(text, c.currentClass, c.currentCategory, OOP_NIL, OOP_NIL,
                                     classSide ? 1 : 0, static_cast<uint16_t>(t.compileEnv),
                                     static_cast<uint16_t>(dictEnv));
  VtCheckTwkErr();
  VtCompileAnswer(answer);
}

void VtTraitMethodCommand(int code) {
  VtCodeState &c = VtCode();
  beforeBlock(code, '%', [] { VtReadTraitArg(false); });
  VtSetLastText(OOP_NIL);
  VtSetSlot(c.currentTraitMethod, OOP_NIL);
  c.execText = false;
  std::string block = VtReadTextBlock(code, '%');
  // As with METHOD:, the trait check comes after the block is read, so the block's lines never run
  // as commands.
  if (c.currentTrait == OOP_NIL) VtCommandFailed("No trait has been specified.\n");
  OopType text = VtNewText(block);
  VtSetLastText(text);
  OopType target =
      code == VT_CMD_TRCLASSMETHOD ? VtSend(c.currentTrait, "classTrait") : c.currentTrait;
  OopType answer = VtSend(target, "compile:category:", {text, c.currentCategory});
  // A class trait fetched here is given up after the send; the current trait itself stays held.
  if (target != c.currentTrait) VtGiveUp(target);
  // compile:category: answering the target itself counts as success and is mapped to nil.
  VtCompileAnswer(answer == target ? OOP_NIL : answer);
}

void VtRemoveAllCommand(int code) {
  VtCodeState &c = VtCode();
  // PROTECTMETHODS and UNPROTECTMETHODS read no argument and only switch method protection on or
  // off.
  if (code == VT_CMD_PROTECTMETHODS || code == VT_CMD_UNPROTECTMETHODS) {
    TwkProtectMethods(code == VT_CMD_PROTECTMETHODS ? 1 : 0);
    VtCheckTwkErr();
    VtTrueResult();
    return;
  }
  const bool trait = code == VT_CMD_TRREMOVEALLMETHODS || code == VT_CMD_TRREMOVEALLCLASSMETHODS;
  const bool classSide =
      code == VT_CMD_REMOVEALLCLASSMETHODS || code == VT_CMD_TRREMOVEALLCLASSMETHODS;
  // The class or trait argument is read even when removal is disabled, so it is consumed either
  // way.
  trait ? VtReadTraitArg(true) : VtReadClassArg(true);
  if (c.removeAllDisabled) {
    static const char *const kWarnings[] = {
        "warning: removeallmethods disabled by database upgrade.\n",
        "warning: removeallclassmethods disabled by database upgrade.\n",
        "warning:trremoveallmethods disabled by database upgrade.\n",
        "warning: trremoveallclassmethods disabled by database upgrade.\n"};
    // The index is 2 for a trait plus 1 for the class side, e.g. TRREMOVEALLCLASSMETHODS gives 2 +
    // 1 = 3, the last warning; the command still answers true.
    VtOut(kWarnings[(trait ? 2 : 0) + (classSide ? 1 : 0)], false);
  } else if (trait) {
    OopType target = classSide ? VtSend(c.currentTrait, "classTrait") : c.currentTrait;
    OopType answer = VtSend(target, "removeAllMethods");
    // The answer is given up only when it differs from the target, so no object is given up twice.
    if (answer != target) VtGiveUp(answer);
    if (target != c.currentTrait) VtGiveUp(target);
  } else {
    OopType target = c.currentClass;
    if (classSide) {
      // The class side is the class's own class, fetched from the current class.
      target = TwkFetchClass(c.currentClass);
      VtCheckTwkErr();
    }
    TwkClassRemoveAllMethods_(target, static_cast<uint16_t>(Vt().compileEnv));
    VtCheckTwkErr();
  }
  VtTrueResult();
}
