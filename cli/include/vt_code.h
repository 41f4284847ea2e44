// The code commands: browsing, filing out, Tonel sources, compiling and
// editing methods.  The pure readers (word tables, method references, source
// layout) are usable without a session; the rest talks to the session
// process through the library.
#ifndef TW_VT_CODE_H
#define TW_VT_CODE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "twk_oop_type.h"

// ---- pure readers (vt_code_words.cpp)

// What the first word of LIST, TRLIST, FILEOUT or TRFILEOUT selects.  A
// non-null refusal is the "argument could be any of" text to print.
struct VtWordChoice {
  int kind = 0;
  const char *refusal = nullptr;
};

enum VtListKind {
  VT_LIST_METHOD,  // the word is put back: a method specification
  VT_LIST_STEPS,
  VT_LIST_STEPIPS,
  VT_LIST_STEP,
  VT_LIST_LINENUMBERS,
  VT_LIST_BREAKS,
  VT_LIST_DICTIONARIES,
  VT_LIST_CATEGORIESIN,
  VT_LIST_ICATEGORIES,
  VT_LIST_CCATEGORIES,
  VT_LIST_CLASSES,    // TRLIST: TRAITS
  VT_LIST_CLASSESIN,  // TRLIST: TRAITSIN:
  VT_LIST_SELECTORS,
  VT_LIST_CSELECTORS,
  VT_LIST_PRIMITIVES,
  VT_LIST_CPRIMITIVES,
};

enum VtFileOutKind {
  VT_FO_SELECTOR,  // the word is the selector of an instance method
  VT_FO_CATEGORY,
  VT_FO_CLASS,  // TRFILEOUT: TRAIT:
  VT_FO_CLASSCATEGORY,
  VT_FO_CLASSMETHOD,
  VT_FO_METHOD,
};

VtWordChoice VtListWordChoice(std::string_view word);
VtWordChoice VtTraitListWordChoice(std::string_view word);
VtWordChoice VtFileOutWordChoice(std::string_view word, bool trait);
// Whole word or a leading part of keyword of at least minLength characters,
// without regard to case (minLength 0: the whole word only).
bool VtWordIsKeyword(std::string_view word, std::string_view keyword, size_t minLength);

// A method reference: "Name >> sel", "Name class >> sel",
// "Name (Super) >> sel", "Name (Super class) >> sel", "^ >> sel".
struct VtMethodRefParts {
  std::string name;      // "^": the current class or trait
  std::string usedName;  // the name in parentheses, when given
  bool classSide = false;
  std::string selector;  // one leading '#' removed
  size_t end = 0;        // where the reference ended in the text
};

// Reads a method reference from text starting at pos.  False with the
// refusal text (the expected-">>" message, or an empty text for a missing
// word) in *error.  `what` is "class" or "trait".
bool VtSplitMethodRef(std::string_view text, size_t pos, const char *what, VtMethodRefParts *out,
                      std::string *error);

// ---- source layout (vt_source_layout.cpp)

// Lays out method source for printing: every tab becomes tabWidth blanks
// and a carriage return not followed by a line feed becomes CR LF, also
// when a piece boundary falls between the two.
class VtSourceLayout {
 public:
  explicit VtSourceLayout(int tabWidth) : tab_(tabWidth) {}
  std::string feed(const char *bytes, size_t count);
  // The held-back carriage return, and a final newline when the text did
  // not end with one (nothing for an empty text).
  std::string finish();

 private:
  int tab_;
  bool pendingCr_ = false;
  bool any_ = false;
  char last_ = 0;
};

// How a method source read from a file becomes the session's string.
enum VtSourcePlan {
  VT_SRC_AS_IS,         // the String itself
  VT_SRC_BYTES_TO_U16,  // conversion mode: a Unicode16 object made from the bytes
  VT_SRC_WITH_ALL_U16,  // withAll: sent to Unicode16
  VT_SRC_DECODE_UTF8,   // _decodeFromUtf8: (true for Unicode16)
};
VtSourcePlan VtPlanMethodSource(bool fileUtf8, bool all7Bit, bool unicode16, bool conversion);
// True when no byte has its top bit set.
bool VtAll7Bit(const unsigned char *bytes, size_t count);

// ---- session side (vt_code_*.cpp)

// Handles a code command; false when code is not one of them.
bool VtCodeCommand(int code);

// An execution command's text becomes the last text (EDIT LAST executes
// it again in environment env); the session's String is made only when
// EDIT LAST needs it.
void VtNoteExecutionText(const std::string &text, unsigned env);

// SET and DISPLAY/OMIT rows of the settings these commands read (TAB,
// LISTWINDOW, ENABLEREMOVEALL, SOURCESTRINGCLASS; CLASSOOPS, DEPRECATED,
// ORIGIN); false when key is not one of them.
bool VtSetCodeOption(const std::string &key);

// The format (1 UTF-8, 0 8-bit) of the current input's bytes and of its
// FILEOUT TOFILE: files; a report line when asked (and always from an
// initialization file, where it sets standard input's default).
void VtSetFileFormat(int format, bool warn, bool report);

// The method source String into a file, and a file back into a String.
bool VtMethodSourceToFile(OopType string, int fd, bool utf8);
OopType VtReadFileIntoString(int fd, bool utf8);
OopType VtMethodSourceFromUtf8(OopType string, bool fileUtf8, bool all7Bit);

#endif
