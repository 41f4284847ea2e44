// BREAK: breakpoints set on step points of methods, listed, enabled,
// disabled and deleted; all of them live in the session process.
#include <cctype>
#include <string>

#include "twk_object.h"
#include "vt_code.h"
#include "vt_code_session.h"
#include "vt_library.h"
#include "vt_object_args.h"
#include "vt_objects.h"
#include "vt_session_data.h"
#include "vt_stack.h"
#include "vt_state.h"
#include "vt_tool.h"

namespace {

constexpr OopType kClassClass = 68609;

// The step point after the at sign: 1 to 65535.
int stepPointOf(const std::string &digits) {
  // Only one to six decimal digits pass, so stol never meets a sign, a blank or a number too large
  // for long; anything else becomes 0 and fails the range test. Example: "12" gives 12, while "0",
  // "70000" and "1a" are all refused.
  bool ok = !digits.empty() && digits.size() <= 6;
  for (char ch : digits) ok = ok && std::isdigit(static_cast<unsigned char>(ch));
  const long n = ok ? std::stol(digits) : 0;
  if (n < 1 || n > 65535) VtCommandFailed("stepPoint not within 1..65535\n ");
  return static_cast<int>(n);
}

// The numbered DELETE, DISABLE and ENABLE sends answer true only when a breakpoint with that
// number exists; any other answer ends the command.
void checkBreakNumberAnswer(OopType answer) {
  if (!VtIsTrue(answer)) VtCommandFailed("Break does not exist\n");
}

// The step point that ends a BREAK METHOD line: 1 at the end of the line,
// else "@n".
int trailingStepPoint() {
  // When only blanks remain, the position is left where it was and step point 1 is used. Example:
  // "BREAK METHOD Foo bar" breaks at step 1.
  VtTool &t = Vt();
  const std::string &s = t.commandText.text;
  size_t i = t.commandText.pos;
  while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
  if (i >= s.size()) return 1;
  // Any character other than '@' after the selector is a command error, reported with OOP_ILLEGAL.
  if (s[i] != '@') {
    VtPrintErrorLine(OOP_ILLEGAL, "Missing separator, expected '@'\n");
    VtRaiseCommandError();
  }
  // The step point runs from just after the '@' up to the next blank, and the position moves past
  // it. Example: " @3 x" reads "3", gives step 3 and leaves the position at the blank before x.
  size_t end = i + 1;
  while (end < s.size() && !std::isspace(static_cast<unsigned char>(s[end]))) ++end;
  t.commandText.pos = end;
  return stepPointOf(s.substr(i + 1, end - i - 1));
}

// Both setting paths warn about native code here, whether or not the set succeeded. A true, false,
// nil or SmallInteger answer is added to the message; any other answer is not shown.
void checkSetAnswer(OopType answer, OopType expected) {
  VtWarnNativeStack();
  if (answer == expected) return;
  std::string text = "Error setting breakpoint\n";
  std::string shown;
  if (VtDisplaySpecial(answer, &shown)) text += shown + "\n";
  VtCommandFailed(text);
}

// The selector goes to the session as a new text object, which is given up right after the send.
// The compile environment chooses which methods are searched, and success is answered with true.
void setMethodBreak(OopType cls, const std::string &selector, int stepPoint) {
  OopType sel = VtNewText(selector);
  OopType answer =
      VtSend(cls, "_setMethodBreak:stepPoint:env:",
             {sel, VtSmallInt(stepPoint), VtSmallInt(static_cast<int64_t>(Vt().compileEnv))});
  VtGiveUp(sel);
  checkSetAnswer(answer, VT_OOP_TRUE);
}

// The break goes straight onto the method object at breakpoint level 0; success is answered with
// the method itself, which is what checkSetAnswer compares against.
void setMethodObjectBreak(OopType method, int stepPoint) {
  OopType answer = VtSend(
      method, "setBreakAtStepPoint:breakpointLevel:", {VtSmallInt(stepPoint), VtSmallInt(0)});
  checkSetAnswer(answer, method);
}

// BREAK Name >> selector [@n] and its class-side and "^" forms.
void referenceForm() {
  // VtParseMethodRef resolves the class name (or "^" for the current class) and moves past the
  // selector; the class side then uses the class's class.
  OopType cls = OOP_NIL;
  bool classSide = false;
  std::string selector;
  VtParseMethodRef(false, &cls, &classSide, &selector);
  if (classSide) {
    cls = TwkFetchClass(cls);
    VtCheckTwkErr();
  }
  setMethodBreak(cls, selector, trailingStepPoint());
}

// The object spec names either a class, whose selector follows on the line, or a method object;
// any other kind of object is refused.
void methodForm(bool classSide) {
  VtObjSpec spec;
  VtReadObjectSpec(true, &spec);
  const OopType target = spec.object;
  const bool isClass = TwkIsKindOf(target, kClassClass);
  VtCheckTwkErr();
  if (isClass) {
    OopType cls = target;
    if (classSide) {
      cls = TwkFetchClass(target);
      VtCheckTwkErr();
    }
    std::string selector;
    VtReadClassNameWord(true, &selector);
    OopType sel = VtNewText(selector);
    // Before the break is set, the session is asked whether the chosen side of the class has the
    // selector in the compile environment.
    OopType has = VtSend(cls, "includesSelector:environmentId:",
                         {sel, VtSmallInt(static_cast<int64_t>(Vt().compileEnv))});
    VtGiveUp(sel);
    // The command goes on after the refusal: the session process answers
    // the breakpoint request itself.
    if (!VtIsTrue(has)) VtFailedResult("method not found\n");
    setMethodBreak(cls, selector, trailingStepPoint());
    return;
  }
  // A target that is not a class must be a method; it then takes the break directly, at the
  // trailing step point.
  const bool isMethod = TwkIsKindOf(target, VT_CLS_METHOD);
  VtCheckTwkErr();
  if (!isMethod) VtCommandFailed("Illegal class\n");
  setMethodObjectBreak(target, trailingStepPoint());
}

}  // namespace

// Warns at most once for each saved stack, because nativeWarned stays set after the first warning.
// With no saved stack there is no process to ask.
void VtWarnNativeStack() {
  VtSavedStack *s = VtCurrentSavedStack();
  if (s == nullptr || s->nativeWarned) return;
  if (VtIsTrue(VtSend(s->process, "_nativeStack"))) {
    VtWrite("Warning, breakpoints have no effect in current TwProcess in native code\n");
    s->nativeWarned = true;
  }
}

// A ">>" anywhere after the command word means a method reference, unless the first word is METHOD
// or CLASSMETHOD; those two have forms of their own.
void VtBreakCommand() {
  VtTool &t = Vt();
  const std::string &line = t.commandText.text;
  const size_t start = t.commandText.pos;
  if (line.find(">>", start) != std::string::npos) {
    size_t i = start;
    while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
    size_t e = i;
    // The first word ends at a space, a tab, '(' or '>', so "Foo>>bar" yields "Foo".
    while (e < line.size() && line[e] != ' ' && line[e] != '(' && line[e] != '>' &&
           line[e] != '\t') {
      ++e;
    }
    const std::string first = line.substr(i, e - i);
    if (first != "METHOD" && first != "CLASSMETHOD") {
      referenceForm();
      return;
    }
  }
  VtNextToken(true);
  const std::string word = t.token.text;
  const std::string rest = VtUpperWord(line.substr(start));
  // A lone "@n" sets a break in the current method (the one last listed or looked up), but only if
  // the rest of the line does not mention METHOD. Success is answered with the method itself.
  if (!word.empty() && word[0] == '@' && rest.find("METHOD") == std::string::npos) {
    const int stepPoint = stepPointOf(word.substr(1));
    const OopType method = VtCode().currentMethod;
    if (method == OOP_NIL) VtCommandFailed("no previously selected method\n");
    OopType answer = VtSend(
        method, "setBreakAtStepPoint:breakpointLevel:", {VtSmallInt(stepPoint), VtSmallInt(0)});
    if (answer != method) VtCommandFailed("step point not found in method \n");
    VtWarnNativeStack();
    return;
  }
  const std::string w = VtUpperWord(word);
  struct Numbered {
    const char *keyword;
    const char *all;
    const char *one;
  };
  static const Numbered kNumbered[] = {
      {"DELETE", "_deleteAllBreaks", "_deleteBreakNumber:"},
      {"DISABLE", "_disableAllBreaks", "_disableBreakNumber:"},
      {"ENABLE", "_enableAllBreaks", "_enableBreakNumber:"},
  };
  // The word is tried against DELETE, DISABLE and ENABLE in that order with VtLeadingPartOf, and
  // the first match wins; the next token is either ALL or a break number.
  for (const Numbered &k : kNumbered) {
    if (!VtLeadingPartOf(w, k.keyword)) continue;
    VtNextToken(true);
    if (VtUpperWord(t.token.text) == "ALL") {
      VtSend(VT_CLS_METHOD, k.all);
    } else {
      const int64_t n = VtParseInteger(t.token.text);
      checkBreakNumberAnswer(VtSend(VT_CLS_METHOD, k.one, {VtSmallInt(n)}));
    }
    return;
  }
  if (VtLeadingPartOf(w, "LIST")) {
    // The text that is printed sits in the report's first varying slot; the report is given up
    // after printing.
    OopType report = VtSend(VT_CLS_METHOD, "_breakReport:", {VT_OOP_TRUE});
    OopType text = TwkFetchVaryingOop(report, 1);
    VtCheckTwkErr();
    VtWrite(VtTextOf(text));
    VtGiveUp(report);
    return;
  }
  // CLASSMETHOD is tested before METHOD, so a word that could match either is taken as the
  // class-side form.
  if (VtLeadingPartOf(w, "CLASSMETHOD")) {
    methodForm(true);
  } else if (VtLeadingPartOf(w, "METHOD")) {
    methodForm(false);
  } else {
    VtCommandFailed("Illegal option on BREAK command.\n");
  }
}
