// What the code commands share on the session side: the browsing context,
// the settings they read, and small helpers over the library's calls.
// Every helper raises the library's error to the command frame.
#ifndef TW_VT_CODE_SESSION_H
#define TW_VT_CODE_SESSION_H

#include <cstdio>
#include <initializer_list>
#include <string>

#include "twk_oop_type.h"

constexpr OopType VT_OOP_FALSE = 0x0C;
constexpr OopType VT_CLS_STRING = 74753;
constexpr OopType VT_CLS_SYMBOL = 110849;
constexpr OopType VT_CLS_UNICODE16 = 154369;
constexpr OopType VT_CLS_MULTIBYTE = 136449;
constexpr OopType VT_CLS_ORGANIZER = 93185;
constexpr OopType VT_CLS_CLASS_LISTER = 111361;
constexpr OopType VT_CLS_BLOCK = 143361;
constexpr OopType VT_CLS_METHOD = 144897;
constexpr OopType VT_CLS_CLASS = 68609;
constexpr OopType VT_GLOBALS_DICT = 207361;
constexpr OopType VT_CATEGORY_COMPILER = 231169;

struct VtCodeState {
  // The browsing context (definitions of the same names).
  OopType currentClass = OOP_NIL;
  OopType currentTrait = OOP_NIL;
  OopType currentCategory = OOP_NIL;
  OopType currentMethod = OOP_NIL;
  OopType currentTraitMethod = OOP_NIL;
  OopType classOrganizer = OOP_NIL;
  OopType lastText = OOP_NIL;
  // An execution text not yet made a String (it replaces lastText).
  std::string pendingText;
  bool havePendingText = false;
  OopType lastResult = OOP_NIL;
  OopType sorrelFileReader = OOP_NIL;
  bool execText = false;       // LastText came from an execution command
  bool lastClassSide = false;  // the last compile was of a class method
  unsigned execEnv = 0;
  bool editorAsked = false;

  // Settings.
  int tabWidth = 8;
  int listWindow = 20;
  bool classOops = false;
  bool deprecated = true;
  bool origin = true;      // ORIGIN is on until OMIT ORIGIN
  bool unicode16 = false;  // source string class
  bool removeAllDisabled = false;
  // FILEOUT TOFILE:'s format per input entry, where FILEFORMAT set it.
  FILE *formatFile[32] = {nullptr};
  int fileOutFormat[32] = {0};
};

VtCodeState &VtCode();

// The session's objects.
OopType VtSend(OopType receiver, const char *selector, std::initializer_list<OopType> args = {},
               int flags = 0);
OopType VtNewText(const std::string &text);
std::string VtTextOf(OopType string);
bool VtIsTrue(OopType oop);
void VtGiveUp(OopType oop);
// Sets LastText (a pending execution text is dropped).
void VtSetLastText(OopType text);
// LastText, made a String first when an execution text is pending.
OopType VtLastText();
// Sets a context slot, giving up its old value.
void VtSetSlot(OopType &slot, OopType value);
int64_t VtSmallIntValue(OopType oop);
OopType VtSmallInt(int64_t value);

// Words of the command text.
bool VtNextWordUntil(bool required, const char *stops, std::string *word);
bool VtReadClassNameWord(bool required, std::string *word);
bool VtAtLineEnd();
// The next character of the command text after blanks (0 at the end).
char VtPeekChar();

// The repository is being converted (the library's flag, set at login from
// the repository's state): no method of it may run, so what the commands
// would ask the session process is read from the objects instead.
bool VtInConversion();

// Names: VtResolveName (vt_objects.h) reads a name or "@n".
[[noreturn]] void VtFailNotFound(const std::string &text);
void VtMakeCurrentClass(OopType cls);
void VtMakeCurrentTrait(OopType trait);
bool VtReadClassArg(bool required);
// A method reference at the current position: Name >> sel, Name class >>
// sel, Name (Other) >> sel (Other is used), "^" for the current class or
// trait.  The class or trait is resolved but not made current.
void VtParseMethodRef(bool trait, OopType *owner, bool *classSide, std::string *selector);
bool VtReadTraitArg(bool required);

// Output: text to the outputs, as UTF-8 when asked (terminal escaping).
void VtOut(const std::string &text, bool utf8);
bool VtInputUtf8();
int VtFileOutFormat();
void VtFailedResult(const std::string &text);
void VtTrueResult();

// Prints a source String (nil: "(method source is nil)"), to file or the
// outputs.
void VtPrintSource(FILE *file, OopType source, bool utf8);
// Prints a String's text to file or the outputs.
void VtPrintStringObject(FILE *file, OopType string, bool utf8);
OopType VtMethodSource(OopType method, bool lineNumbers);
// The echo of a text block's line: tabs widened to the tab width, to the
// outputs, and to the terminal when echo is on and the input is not one.
void VtPrintTabExpanded(const std::string &text);

// The commands.
void VtClassOrganizerCmd(int code);
void VtHierarchyCommand();
void VtListCommand(int code);
void VtTraitListCommand();
void VtLookupCommand(int code);
void VtTraitLookupCommand();
void VtFileOutCommand(bool trait);
void VtFileFormatCommand();
void VtTonelFileCommand();
OopType VtTonelReader();
void VtCategoryCommand();
void VtMethodCommand(int code);
void VtTraitMethodCommand(int code);
void VtRemoveAllCommand(int code);
void VtEditCommand();
// A compile's answer: nil or true is a true result, anything else a text
// of warnings shown on the error side.
void VtCompileAnswer(OopType answer);

#endif
