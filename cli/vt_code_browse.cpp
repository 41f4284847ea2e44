// The browsing commands: the report commands of the class organizer,
// HIERARCHY, LIST and LISTW, TRLIST, LOOKUP, PKGLOOKUP and TRLOOKUP.
#include <cctype>
#include <limits>

#include "twk_execute.h"
#include "twk_object.h"
#include "vt_code.h"
#include "vt_code_session.h"
#include "vt_commands.h"
#include "vt_library.h"
#include "vt_objects.h"
#include "vt_session_data.h"
#include "vt_state.h"
#include "vt_text.h"
#include "vt_tool.h"

namespace {

// An organizer kept in the code state is reused unchanged. Otherwise a new one is made for the
// compile environment, and deprecated methods are left out of its reports unless the deprecated
// setting is on. Callers release it through giveUpOrganizer, which spares the kept one.
OopType classOrganizer() {
  VtCodeState &c = VtCode();
  if (c.classOrganizer != OOP_NIL) return c.classOrganizer;
  OopType org = VtSend(VT_CLS_ORGANIZER, "newForEnvironment:", {VtSmallInt(Vt().compileEnv)});
  if (!c.deprecated) VtSend(org, "includeDeprecatedMethodsInReports:", {VT_OOP_FALSE});
  return org;
}

void giveUpOrganizer(OopType org) {
  if (org != VtCode().classOrganizer) VtGiveUp(org);
}

OopType boolOop(bool v) {
  return v ? VT_OOP_TRUE : VT_OOP_FALSE;
}

// The report is LastResult and is shown by the object display, headless
// and at level 0, so the limits of the display settings apply to it.
void showReport(OopType report) {
  // Storing the report in lastResult keeps it as the command's result after the caller has given
  // up everything else.
  VtCodeState &c = VtCode();
  VtSetSlot(c.lastResult, report);
  VtDisplayParams p;
  p.level = 0;
  p.indent = 1;
  p.showHeader = false;
  p.bytesMode = 0;
  p.limitText = true;
  p.oneBased = false;
  p.serverCalls = true;
  // The column is reset first, so the test below sees only what the display itself wrote.
  vtOutputColumn = 0;
  VtDisplayObject(report, p);
  // Report texts end with a newline of their own; one is added otherwise.
  if (vtOutputColumn != 0) VtWrite("\n");
  vtOutputColumn = 0;
}

// The session is asked only for a Symbol that already exists, so none is created. The temporary
// text and the answer are both given up, and only the nil test on the answer survives.
bool selectorExists(const char *name) {
  OopType s = VtNewText(name);
  OopType sym = VtSend(VT_CLS_SYMBOL, "_existingWithAll:", {s});
  VtGiveUp(s);
  VtGiveUp(sym);
  return sym != OOP_NIL;
}

// An optional environment number 0..7 (the compile environment when none).
unsigned readEnvironment() {
  // With no word the compile environment is used. Example: "3" gives 3; "9" fails the 0..7 check;
  // a value outside int32 fails the size check first.
  std::string word;
  if (!VtNextWordUntil(false, nullptr, &word)) return Vt().compileEnv;
  int64_t v = VtParseInteger(word);
  if (v > std::numeric_limits<int32_t>::max() || v < std::numeric_limits<int32_t>::min()) {
    VtCommandFailed("The number is too big.\n");
  }
  if (v < 0 || v > 7) VtCommandFailed("envId must be >= 0 and <= 7\n");
  return static_cast<unsigned>(v);
}

// Prints every element's text of an Array of Strings as "  text\n",
// fetching 20 at a time.
void printStringList(OopType array) {
  // Elements are fetched in batches of at most 20. Example: with size 45, batches start at 1, 21
  // and 41 and hold 20, 20 and 5 elements. An interrupt is noticed only between batches.
  int64_t size = TwkFetchVaryingSize_(array);
  VtCheckTwkErr();
  for (int64_t i = 1; i <= size; i += 20) {
    OopType buf[20];
    int32_t n = TwkFetchVaryingOops(array, i, buf,
                                    static_cast<int32_t>(std::min<int64_t>(20, size - i + 1)));
    VtCheckTwkErr();
    for (int32_t k = 0; k < n; ++k) {
      VtOut("  " + VtTextOf(buf[k]) + "\n", false);
      VtGiveUp(buf[k]);
    }
    if (Vt().interruptFlag.load() != 0) VtRaiseInterrupt();
  }
}

OopType sideOf(OopType cls, bool classSide) {
  if (!classSide) return cls;
  OopType meta = TwkFetchClass(cls);
  VtCheckTwkErr();
  return meta;
}

void listCategories(OopType cls, bool classSide, bool trait) {
  // Trait reports come from the trait itself or from its classTrait. Class reports come from the
  // class or its metaclass and are limited to the compile environment.
  OopType target = trait ? (classSide ? VtSend(cls, "classTrait") : cls) : sideOf(cls, classSide);
  OopType report = trait ? VtSend(target, "_categoriesReport")
                         : VtSend(target, "_categoriesReportEnv:", {VtSmallInt(Vt().compileEnv)});
  int64_t size = TwkFetchVaryingSize_(report);
  VtCheckTwkErr();
  // The side heading is printed only when the report has at least one element.
  if (size > 0) {
    VtOut(
        classSide ? "----------------- Class Methods:\n" : "----------------- Instance Methods:\n",
        false);
  }
  // The report alternates a category name with the Array of that category's selectors; the bound i
  // + 1 <= size drops an unpaired last element. Example: size 4 gives pairs at 1 and 3.
  for (int64_t i = 1; i + 1 <= size; i += 2) {
    OopType pair[2];
    TwkFetchVaryingOops(report, i, pair, 2);
    VtCheckTwkErr();
    VtOut("category " + VtTextOf(pair[0]) + "\n", false);
    printStringList(pair[1]);
    VtGiveUp(pair[0]);
    VtGiveUp(pair[1]);
    if (Vt().interruptFlag.load() != 0) VtRaiseInterrupt();
  }
  VtGiveUp(report);
}

void listSelectors(OopType cls, bool classSide, bool primitivesOnly, bool trait) {
  // Without a current class or trait nothing is listed, and the command records a failed result.
  if (cls == OOP_NIL) {
    VtFailedResult(trait ? "No trait has been specified.\n" : "No class has been specified.\n");
    VtFailedResult("");
    return;
  }
  OopType target = trait && classSide ? VtSend(cls, "classTrait") : sideOf(cls, classSide);
  std::string word;
  OopType pattern = OOP_NIL;
  // An absent or empty word leaves the pattern nil in the request to the session.
  if (VtNextWordUntil(false, nullptr, &word) && !word.empty()) pattern = VtNewText(word);
  OopType report = VtSend(target, "_selectorsReport:matching:primitivesOnly:includeDeprecated:",
                          {VtSmallInt(Vt().compileEnv), pattern, boolOop(primitivesOnly),
                           boolOop(VtCode().deprecated)});
  VtGiveUp(pattern);
  printStringList(report);
  VtGiveUp(report);
}

void listClasses(OopType dict, const std::string &dictName, bool haveName, bool traits) {
  std::string word;
  OopType pattern = OOP_NIL;
  // When a dictionary name was given, no pattern is read from the line. A false answer then means
  // the named object is not a SymbolDictionary; a nil answer prints nothing.
  if (!haveName && VtNextWordUntil(false, nullptr, &word)) pattern = VtNewText(word);
  OopType answer =
      VtSend(VT_CLS_CLASS_LISTER,
             traits ? "_listTraitsIn:matching:" : "_listClassesIn:matching:", {dict, pattern});
  VtGiveUp(pattern);
  if (answer == VT_OOP_FALSE && haveName) {
    VtFailedResult("The object named " + dictName + " is not a SymbolDictionary\n");
    return;
  }
  if (answer != OOP_NIL) {
    VtPrintStringObject(nullptr, answer, false);
    VtGiveUp(answer);
  }
}

void listClassesIn(bool traits) {
  std::string name;
  VtReadClassNameWord(true, &name);
  OopType dict = VtResolveName(name, nullptr);
  // VtResolveName answers OOP_ILLEGAL for a name it cannot find; the command then ends as a
  // command error after the message.
  if (dict == OOP_ILLEGAL) {
    VtFailedResult("There is no object named " + name + " \n");
    VtRaiseCommandError();
  }
  listClasses(dict, name, true, traits);
  VtGiveUp(dict);
}

// The source of a method by kind: 0 plain, 1 with its step points, 2 with
// their instruction offsets, 3 with its breakpoints, 4 at a step point, 5
// in a window around one, 6 with line numbers.  The step point (nil when
// none) comes from a selected stack frame: without one kinds 0 and 6 print
// the plain source, kind 4 marks every step, and kind 5 has nothing to show.
void printMethod(OopType method, int kind, bool trait, OopType stepPoint = OOP_NIL) {
  // Both the tab width and the window travel to the session as SmallIntegers.
  const OopType tab = VtSmallInt(VtCode().tabWidth);
  const bool atStep = (stepPoint & 7) == 2;
  OopType source = OOP_NIL;
  // With a step point, kind 5 shows a window of listWindow around that step, and kind 0 shows it
  // with window 0.
  if (!trait && atStep && (kind == 0 || kind == 5)) {
    const int window = kind == 5 ? VtCode().listWindow : 0;
    source =
        VtSend(method, "_sourceWithSteps:tabSize:window:", {stepPoint, tab, VtSmallInt(window)});
  } else if (kind == 0 || kind == 6) {
    source = VtMethodSource(method, kind == 6);
  } else if (!trait && kind == 4) {
    // Kind 4 marks the selected step when there is one; otherwise it passes true, the same
    // argument kind 1 uses.
    source = VtSend(method, "_sourceWithSteps:tabSize:", {atStep ? stepPoint : VT_OOP_TRUE, tab});
  } else if (!trait && kind == 1) {
    source = VtSend(method, "_sourceWithSteps:tabSize:", {VT_OOP_TRUE, tab});
  } else if (!trait && kind == 2) {
    source = VtSend(method, "_sourceWithStepIps:", {tab});
  } else if (!trait && kind == 3) {
    source = VtSend(method, "_sourceWithSteps:tabSize:", {VT_OOP_FALSE, tab});
  }
  // Trait methods reach only kinds 0 and 6 above; any other kind leaves source nil and ends with
  // the failure message.
  if (source == OOP_NIL) {
    VtFailedResult("unable to obtain method source\n");
    return;
  }
  VtPrintSource(nullptr, source, VtInputUtf8());
  VtGiveUp(source);
}

void listMethod(int kind, unsigned env) {
  VtCodeState &c = VtCode();
  std::string word;
  OopType method = OOP_NIL;
  OopType block = OOP_NIL;
  OopType stepPoint = OOP_NIL;
  if (VtNextWordUntil(false, nullptr, &word)) {
    bool classSide =
        VtWordIsKeyword(word, "CLASSMETHOD:", 1) || VtWordIsKeyword(word, "CMETHOD:", 1);
    if (word[0] == '@') {
      // An "@" word is resolved as an object reference. It must exist, and after a block has been
      // replaced by its home method, the object's class must be exactly the method class.
      method = VtResolveName(word, nullptr);
      if (!TwkObjExists(method)) {
        VtCheckTwkErr();
        VtCommandFailed("object does not exist\n");
      }
      const bool isBlock = TwkIsKindOf(method, VT_CLS_BLOCK) != 0;
      VtCheckTwkErr();
      if (isBlock) {
        // A block is listed with its own source; its home method becomes
        // the current method.
        block = method;
        OopType blockMethod = VtSend(block, "method");
        method = VtSend(blockMethod, "homeMethod");
        VtGiveUp(blockMethod);
      }
      // The class is compared by identity, so an instance of a subclass of the method class is
      // refused.
      if (TwkFetchClass(method) != VT_CLS_METHOD) {
        VtCheckTwkErr();
        VtCommandFailed("object is not a TwNMethod\n");
      }
    } else {
      // The word chooses the side and the selector follows it ("LIST
      // CLASSMETHOD: new"); a word alone is itself the selector, unless it
      // is one of the side words.
      std::string selector;
      const bool sideWord = classSide || VtWordIsKeyword(word, "METHOD:", 1);
      // With a side word the selector must follow it. Otherwise a following word, if there is one,
      // is taken as the selector; else the word itself is, minus a leading '#'. Example: "LIST
      // #printOn:" alone lists printOn:.
      if (!VtReadClassNameWord(sideWord, &selector)) {
        selector = word[0] == '#' ? word.substr(1) : word;
      }
      if (c.currentClass == OOP_NIL) VtCommandFailed("You must set a class to list methods.\n");
      OopType cls = sideOf(c.currentClass, classSide);
      OopType sel = VtNewText(selector);
      // The method is looked up in the environment passed in, which listCommand sets to the
      // compile environment.
      method = VtSend(cls, "_vantorMethodAt:env:", {sel, VtSmallInt(env)});
      VtGiveUp(sel);
      if (method == OOP_NIL) {
        VtFailedResult("method not found\n");
        return;
      }
    }
  } else {
    // The selected frame of the selected stack, else the current method.
    const VtSavedStack *s = VtCurrentSavedStack();
    // A frame level of 0 counts as no selected frame, and the step point is fetched only when that
    // frame yields a method.
    if (s != nullptr && s->frameLevel > 0) {
      const OopType level = VtSmallInt(s->frameLevel);
      method = VtSend(s->process, "_vantorMethodAt:", {level});
      if (method != OOP_NIL) stepPoint = VtSend(s->process, "_stepPointAt:", {level});
    }
    if (method == OOP_NIL) method = c.currentMethod;
    if (method == OOP_NIL) {
      VtFailedResult("Stack is not active\n");
      VtRaiseCommandError();
    }
  }
  // Whatever method was found becomes the current method, which a later LIST or "BREAK @n" uses; a
  // block's home method is stored, not the block.
  VtSetSlot(c.currentMethod, method);
  // A block is shown with its own source whatever kind was asked for.
  if (block != OOP_NIL) {
    OopType source = VtSend(block, "_debugSourceForBlock");
    if (source == OOP_NIL) {
      VtFailedResult("unable to obtain method source\n");
      return;
    }
    VtPrintSource(nullptr, source, VtInputUtf8());
    VtGiveUp(source);
    return;
  }
  printMethod(method, kind, false, stepPoint);
}

void listTraitMethod(int kind) {
  VtCodeState &c = VtCode();
  std::string word;
  OopType method = OOP_NIL;
  if (VtNextWordUntil(false, nullptr, &word)) {
    bool classSide =
        VtWordIsKeyword(word, "CLASSMETHOD:", 1) || VtWordIsKeyword(word, "CMETHOD:", 1);
    bool instSide = VtWordIsKeyword(word, "METHOD:", 1) || VtWordIsKeyword(word, "IMETH", 2);
    // A word that is neither side word gets the same message as a missing current trait.
    if (c.currentTrait == OOP_NIL || (!classSide && !instSide)) {
      VtCommandFailed("You must set a trait to list trait methods.\n");
    }
    std::string selector;
    VtReadClassNameWord(true, &selector);
    OopType target = classSide ? VtSend(c.currentTrait, "classTrait") : c.currentTrait;
    OopType sel = VtNewText(selector);
    method = VtSend(target, "_vantorMethodAt:", {sel});
    VtGiveUp(sel);
    if (method == OOP_NIL) {
      VtFailedResult("method not found\n");
      return;
    }
  } else {
    // With no word, the trait method listed last is listed again.
    method = c.currentTraitMethod;
    if (method == OOP_NIL) VtCommandFailed("No trait method has been listed.\n");
  }
  VtSetSlot(c.currentTraitMethod, method);
  printMethod(method, kind, true);
}

// LIST, LISTW and TRLIST after the command word: a word of the table picks
// a listing, any other word (or none) names the method to list.
void listCommand(bool trait, int code) {
  VtTool &t = Vt();
  VtCodeState &c = VtCode();
  auto listOne = [&](int kind) {
    if (trait) {
      listTraitMethod(kind);
    } else {
      listMethod(kind, t.compileEnv);
    }
  };
  // The argument becomes the current class or trait, which the listings
  // then read.
  auto readArg = [&] { return trait ? VtReadTraitArg(true) : VtReadClassArg(true); };
  // This is a reference, so it sees the class or trait that readArg has just made current.
  const OopType &current = trait ? c.currentTrait : c.currentClass;
  // The position is kept so that a word the table does not know can be read again as the method to
  // list.
  size_t before = t.commandText.pos;
  std::string word;
  // With no word, LISTW lists the window around the selected step and LIST lists the plain source.
  if (!VtNextWordUntil(false, nullptr, &word)) {
    listOne(code == VT_CMD_LISTW ? 5 : 0);
    return;
  }
  VtWordChoice choice = trait ? VtTraitListWordChoice(word) : VtListWordChoice(word);
  // A word that the table knows but refuses for this command ends the command with the table's
  // message.
  if (choice.refusal != nullptr) VtCommandFailed(choice.refusal);
  switch (choice.kind) {
    case VT_LIST_STEPS:
      listOne(1);
      return;
    case VT_LIST_STEPIPS:
      listOne(2);
      return;
    case VT_LIST_STEP:
      listOne(4);
      return;
    case VT_LIST_LINENUMBERS:
      listOne(6);
      return;
    case VT_LIST_BREAKS:
      listOne(3);
      return;
    case VT_LIST_DICTIONARIES: {
      VtOut("dictionary names of (TwSession currentSession symbolList) :\n", false);
      OopType names =
          TwkExecuteStrDbg("TwSession currentSession symbolList namesReport", OOP_NIL, 1);
      VtCheckTwkErr();
      VtPrintStringObject(nullptr, names, false);
      VtGiveUp(names);
      return;
    }
    // Instance-side categories are listed first, then class-side ones, for the same class or
    // trait.
    case VT_LIST_CATEGORIESIN:
      readArg();
      listCategories(current, false, trait);
      listCategories(current, true, trait);
      return;
    case VT_LIST_ICATEGORIES:
    case VT_LIST_CCATEGORIES:
      readArg();
      listCategories(current, choice.kind == VT_LIST_CCATEGORIES, trait);
      return;
    case VT_LIST_CLASSES:
      // No dictionary is named here, so listClasses may read a pattern from the line.
      listClasses(OOP_NIL, "", false, trait);
      return;
    case VT_LIST_CLASSESIN:
      listClassesIn(trait);
      return;
    case VT_LIST_SELECTORS:
    case VT_LIST_CSELECTORS:
    case VT_LIST_PRIMITIVES:
    case VT_LIST_CPRIMITIVES:
      listSelectors(current,
                    choice.kind == VT_LIST_CSELECTORS || choice.kind == VT_LIST_CPRIMITIVES,
                    choice.kind == VT_LIST_PRIMITIVES || choice.kind == VT_LIST_CPRIMITIVES, trait);
      return;
    default:
      // Rewinding lets listMethod read the same word as a selector or an "@" reference.
      t.commandText.pos = before;
      listOne(0);
      return;
  }
}

// The method LOOKUP and TRLOOKUP look for: "meth"/"method" or
// "cmeth"/"classmethod" and a selector of the current class or trait, or a
// method reference whose class or trait becomes the current one.
void readLookupMethod(bool trait, bool *classSide, std::string *selector) {
  std::string word;
  // The word ends at a blank, '(' or '>', so "Foo>>bar" reads only "Foo".
  VtNextWordUntil(true, " (>", &word);
  std::string lower = word;
  for (char &ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  // The prefix test ignores case, and a leading 'c' marks the class side. Example: "CMETH foo"
  // gives the class side and selector foo, and "Method bar" gives the instance side.
  if (lower.rfind("cmeth", 0) == 0 || lower.rfind("classmethod", 0) == 0 ||
      lower.rfind("meth", 0) == 0 || lower.rfind("method", 0) == 0) {
    *classSide = lower[0] == 'c';
    VtReadClassNameWord(true, selector);
    return;
  }
  // Read again from the word's start, as one method reference.
  Vt().commandText.pos -= word.size();
  OopType owner = OOP_NIL;
  VtParseMethodRef(trait, &owner, classSide, selector);
  if (trait) {
    // The owner becomes current so that the caller's check of the current class or trait, and its
    // lookup, use it.
    VtMakeCurrentTrait(owner);
  } else {
    VtMakeCurrentClass(owner);
  }
}

}  // namespace

void VtParseMethodRef(bool trait, OopType *cls, bool *classSide, std::string *selector) {
  VtTool &t = Vt();
  VtMethodRefParts parts;
  std::string error;
  // VtSplitMethodRef parses from the current position; when it fails without a message, a generic
  // missing-parameter message is used.
  if (!VtSplitMethodRef(t.commandText.text, t.commandText.pos, trait ? "trait" : "class", &parts,
                        &error)) {
    VtCommandFailed(error.empty() ? "Parameter in command is missing.\n" : error);
  }
  t.commandText.pos = parts.end;
  VtCodeState &c = VtCode();
  // When usedName is set it is resolved in place of the plain name.
  const std::string &name = parts.usedName.empty() ? parts.name : parts.usedName;
  OopType obj;
  if (name == "^") {
    obj = trait ? c.currentTrait : c.currentClass;
    if (obj == OOP_NIL) {
      VtCommandFailed(trait ? "The current trait` is not set.\n"
                            : "The current class is not set.\n");
    }
  } else {
    obj = VtResolveName(name, nullptr);
    if (obj == OOP_ILLEGAL) VtFailNotFound(name);
  }
  *cls = obj;
  *classSide = parts.classSide;
  *selector = parts.selector;
}

// The current method, the current trait method, the last result and the error record are all
// cleared before any report is asked for.
void VtClassOrganizerCmd(int code) {
  VtCodeState &c = VtCode();
  VtSetSlot(c.currentMethod, OOP_NIL);
  VtSetSlot(c.currentTraitMethod, OOP_NIL);
  VtSetSlot(c.lastResult, OOP_NIL);
  VtResetErrorRecord();
  VtFlushReleases();
  // The reports run code in the session: an interrupt breaks them there.
  VtExecutionScope executing;
  const char *selector = nullptr;
  OopType arg = OOP_NIL;
  bool keptArg = false;  // an object the command did not make or fetch
  OopType report = OOP_NIL;
  OopType org = OOP_NIL;
  switch (code) {
    case VT_CMD_IMPLEMENTORS:
    case VT_CMD_SENDERS:
    case VT_CMD_TRIMPLEMENTORS: {
      std::string word;
      VtReadClassNameWord(true, &word);
      OopType s = VtNewText(word);
      // An unused selector has no Symbol, so the answer is nil and the command is refused without
      // creating one.
      arg = VtSend(VT_CLS_SYMBOL, "_existingWithAll:", {s});
      VtGiveUp(s);
      if (arg == OOP_NIL) VtCommandFailed("argument is not an existing Symbol\n");
      selector = code == VT_CMD_IMPLEMENTORS ? "implementorsOfReport:"
                 : code == VT_CMD_SENDERS    ? "sendersOfReport:"
                                             : "traitImplementorsOfReport:";
      break;
    }
    case VT_CMD_LITERALS: {
      VtObjectSpec spec;
      if (!VtParseObjectSpec(false, &spec)) VtCommandFailed("missing argument\n");
      // A global stands for its association, any other object for itself;
      // the association and an object made from the line are given up
      // after the report.
      arg = spec.association != OOP_NIL ? spec.association : spec.object;
      // keptArg is set only for an object that is neither an association nor created from the
      // line, so the command never gives up an object it did not make.
      if (spec.association == OOP_NIL && spec.kind != VT_SPEC_CREATED) keptArg = true;
      selector = "literalsReport:";
      break;
    }
    case VT_CMD_STRINGS:
    case VT_CMD_STRINGSIC:
    case VT_CMD_TRSTRINGS:
    case VT_CMD_TRSTRINGSIC: {
      std::string word;
      VtReadClassNameWord(true, &word);
      OopType s = VtNewText(word);
      // The session checks that the search text is a String before any report is built.
      VtSend(s, "_validateClass:", {VT_CLS_STRING});
      const bool trait = code >= 109;
      selector = trait ? "traitStringsReport:ignoreCase:includeTraitComments:"
                       : "stringsReport:ignoreCase:includeClassComments:";
      // If the report selector has no Symbol, the command ends quietly after giving up the search
      // text.
      if (!selectorExists(selector)) {
        VtGiveUp(s);
        return;
      }
      org = classOrganizer();
      // The classOops setting asks the organizer to include method oops in its reports.
      if (c.classOops) VtSend(org, "includeMethodOops:", {VT_OOP_TRUE});
      report =
          VtSend(org, selector,
                 {s, boolOop(code == VT_CMD_STRINGSIC || code == VT_CMD_TRSTRINGSIC), VT_OOP_TRUE});
      VtGiveUp(s);
      break;
    }
    case VT_CMD_SUBCLASSES:
    case VT_CMD_SUBHIERARCHY: {
      VtReadClassArg(true);
      selector = code == VT_CMD_SUBCLASSES ? "subclassesReport:includeOops:"
                                           : "subhierarchyReport:includeOops:";
      if (!selectorExists(selector)) return;
      org = classOrganizer();
      report = VtSend(org, selector, {c.currentClass, boolOop(c.classOops)});
      break;
    }
    default:
      VtCommandFailed("invalid command type in classOrganizerCmd\n");
  }
  // Only IMPLEMENTORS, SENDERS, TRIMPLEMENTORS and LITERALS arrive here with neither a report nor
  // an organizer; the other cases either built their report or returned.
  if (report == OOP_NIL && org == OOP_NIL) {
    // The reports that take their argument alone.
    if (!selectorExists(selector)) {
      if (!keptArg) VtGiveUp(arg);
      return;
    }
    org = classOrganizer();
    if (c.classOops) VtSend(org, "includeMethodOops:", {VT_OOP_TRUE});
    report = VtSend(org, selector, {arg});
  }
  // The organizer and the argument are given up before the display, while the report lives on as
  // lastResult.
  giveUpOrganizer(org);
  if (!keptArg) VtGiveUp(arg);
  // The execution scope is closed before the report is displayed.
  executing.end();
  showReport(report);
}

void VtHierarchyCommand() {
  VtCodeState &c = VtCode();
  // A leading digit means an environment number for the current class; anything else is first read
  // as a class argument. Example: "HIERARCHY 2" uses the current class in environment 2.
  char next = VtPeekChar();
  if (next == 0 || !std::isdigit(static_cast<unsigned char>(next))) {
    VtReadClassArg(true);
  } else if (c.currentClass == OOP_NIL) {
    VtCommandFailed("No class has been specified.\n");
  }
  unsigned env = readEnvironment();
  OopType answer = VtSend(
      c.currentClass, "_superClassHierarchy:includeOops:", {VtSmallInt(env), boolOop(c.classOops)});
  VtPrintStringObject(nullptr, answer, false);
  VtGiveUp(answer);
}

void VtListCommand(int code) {
  listCommand(false, code);
}

void VtTraitListCommand() {
  listCommand(true, 0);
}

void VtLookupCommand(int code) {
  VtTool &t = Vt();
  VtCodeState &c = VtCode();
  bool classSide = false;
  std::string selector;
  readLookupMethod(false, &classSide, &selector);
  if (c.currentClass == OOP_NIL) VtCommandFailed("No class has been specified.\n");
  OopType cls = sideOf(c.currentClass, classSide);
  // Only LOOKUP reads an environment number from the line; any other code uses the compile
  // environment.
  const unsigned env = code == VT_CMD_LOOKUP ? readEnvironment() : t.compileEnv;
  OopType sel = VtNewText(selector);
  OopType found = VtSend(cls, "_vantorMethodLookup:env:usePackages:",
                         {sel, VtSmallInt(env), boolOop(code == VT_CMD_PKGLOOKUP)});
  if (found == OOP_NIL) {
    VtGiveUp(sel);
    VtFailedResult("method not found\n");
    return;
  }
  // The answer holds the selector in its first named slot and the class where the method was found
  // in its second.
  OopType where = TwkFetchOop(found, 2);
  VtCheckTwkErr();
  OopType foundSel = TwkFetchOop(found, 1);
  VtCheckTwkErr();
  // The category line is printed only for environment 0.
  if (env == 0) {
    OopType cat = VtSend(where, "categoryOfSelector:environmentId:", {foundSel, VtSmallInt(env)});
    if (cat != OOP_NIL) {
      VtOut("    category: '" + VtTextOf(cat) + "'\n", VtInputUtf8());
      VtGiveUp(cat);
    }
  }
  OopType method = VtSend(where, "compiledMethodAt:environmentId:usePackages:",
                          {foundSel, VtSmallInt(env), boolOop(code == VT_CMD_PKGLOOKUP)});
  VtSetSlot(c.currentMethod, method);
  if (method != OOP_NIL) {
    OopType inClass = VtSend(method, "inClass");
    const bool meta = VtIsTrue(VtSend(inClass, "isMeta"));
    VtGiveUp(inClass);
    OopType nonMeta = VtSend(where, "theNonMetaClass");
    OopType name = VtSend(nonMeta, "name");
    // A class without a name is shown by its oop after '@'.
    if (name == OOP_NIL) {
      VtOut(std::string(meta ? "classmethod:" : "method:") + " @" + std::to_string(where) + "\n",
            false);
    } else {
      VtOut(std::string(meta ? "classmethod: " : "method: ") + VtTextOf(name) + "\n", false);
    }
    VtGiveUp(name);
    VtGiveUp(nonMeta);
    OopType source = VtMethodSource(method, false);
    VtPrintSource(nullptr, source, VtInputUtf8());
    VtGiveUp(source);
    // With classOops the method's oop is printed, after '%' in environment 0 and after a blank
    // otherwise; without classOops only environment 0 gets the closing '%'.
    if (c.classOops) {
      VtOut(std::string(env == 0 ? "%" : " ") + "   [TwNMethod objId " + std::to_string(method) +
                "]\n",
            false);
    } else if (env == 0) {
      VtOut("%\n", false);
    }
  }
  VtGiveUp(sel);
  VtGiveUp(found);
  VtGiveUp(where);
}

void VtTraitLookupCommand() {
  VtCodeState &c = VtCode();
  bool classSide = false;
  std::string selector;
  readLookupMethod(true, &classSide, &selector);
  if (c.currentTrait == OOP_NIL) VtCommandFailed("No trait has been specified.\n");
  // The class side is searched through the current trait's classTrait, and the selector text is
  // used for both the method and the category.
  OopType target = classSide ? VtSend(c.currentTrait, "classTrait") : c.currentTrait;
  OopType sel = VtNewText(selector);
  OopType method = VtSend(target, "_vantorMethodAt:", {sel});
  if (method == OOP_NIL) {
    VtGiveUp(sel);
    VtFailedResult("method not found\n");
    return;
  }
  OopType cat = VtSend(target, "_categoryOfSelector:", {sel});
  if (cat != OOP_NIL) {
    VtOut("    category: '" + VtTextOf(cat) + "'\n", VtInputUtf8());
    VtGiveUp(cat);
  }
  VtSetSlot(c.currentTraitMethod, method);
  // The name is taken from instanceTrait, so both sides show the trait's own name.
  OopType owner = VtSend(target, "instanceTrait");
  OopType name = VtSend(owner, "name");
  VtOut(std::string(classSide ? "classmethod: " : "method: ") + VtTextOf(name) + "\n", false);
  VtGiveUp(name);
  VtGiveUp(owner);
  OopType source = VtMethodSource(method, false);
  VtPrintSource(nullptr, source, VtInputUtf8());
  VtGiveUp(source);
  // Unlike LOOKUP, each listing here ends with '%', with the method's oop appended when classOops
  // is set.
  if (c.classOops) {
    VtOut("%   [TwNMethod objId " + std::to_string(method) + "]\n", false);
  } else {
    VtOut("%\n", false);
  }
  VtGiveUp(sel);
}
