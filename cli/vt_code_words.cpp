// The word tables of LIST, TRLIST, FILEOUT and TRFILEOUT, and the reader of
// method references.  Pure: no session, no output.
#include <cctype>

#include "vt_code.h"
#include "vt_text.h"

namespace {

bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r' || c == '\n';
}

size_t skipBlanks(std::string_view s, size_t i) {
  while (i < s.size() && isBlank(s[i])) ++i;
  return i;
}

// Characters from i up to a blank or one of stops.
size_t wordEnd(std::string_view s, size_t i, std::string_view stops) {
  while (i < s.size() && !isBlank(s[i]) && stops.find(s[i]) == std::string_view::npos) ++i;
  return i;
}

}  // namespace

// Only the word is put in upper case, so the keyword must already be upper case. An exact match
// always counts. Otherwise a prefix counts when minLength is not 0 and its length lies from
// minLength up to the keyword's: with minLength 3, "sel" matches SELECTORS but "se" does not, and
// no word longer than the keyword does.
bool VtWordIsKeyword(std::string_view word, std::string_view keyword, size_t minLength) {
  const std::string w = VtUpperWord(word);
  if (w == keyword) return true;
  if (minLength == 0 || w.size() < minLength || w.size() > keyword.size()) return false;
  return keyword.compare(0, w.size(), w) == 0;
}

// The keyword words with a colon, and the ones shared with method names,
// are taken from their second letter on ("CA" is CATEGORIESIN:); the
// three-to-five-letter minimums of the selector rows keep "SE" free for a
// method called se.
VtWordChoice VtListWordChoice(std::string_view word) {
  // Order matters: the ambiguous short words are tested first and answer with code 0 and a
  // message. "CL" through "CLASS" are ambiguous, "CLASSES" is matched exactly, and CLASSESIN:
  // needs eight letters, so "CLASSESI" is its shortest form.
  const std::string w = VtUpperWord(word);
  if (w == "C") {
    return {0,
            "argument could be any of  CATEGORIESIN:  CCATEGORIES: CLASSES  CLASSESIN:  "
            "CLASSMETHOD:\n"};
  }
  if (VtWordIsKeyword(w, "CLASS", 2)) {
    return {0, "argument could be any of  CLASSES  CLASSESIN:  CLASSMETHOD:\n"};
  }
  if (w == "CLASSE") return {0, "argument could be any of  CLASSES  CLASSESIN:\n"};
  if (w == "STEPS") return {VT_LIST_STEPS, nullptr};
  if (w == "STEPIPS") return {VT_LIST_STEPIPS, nullptr};
  if (w == "STEP") return {VT_LIST_STEP, nullptr};
  if (VtWordIsKeyword(w, "LINENUMBERS:", 2)) return {VT_LIST_LINENUMBERS, nullptr};
  if (VtWordIsKeyword(w, "BREAKS:", 2)) return {VT_LIST_BREAKS, nullptr};
  if (VtWordIsKeyword(w, "DICTIONARIES", 2)) return {VT_LIST_DICTIONARIES, nullptr};
  if (VtWordIsKeyword(w, "CATEGORIESIN:", 2)) return {VT_LIST_CATEGORIESIN, nullptr};
  if (VtWordIsKeyword(w, "ICATEGORIES:", 2)) return {VT_LIST_ICATEGORIES, nullptr};
  if (VtWordIsKeyword(w, "CCATEGORIES:", 2)) return {VT_LIST_CCATEGORIES, nullptr};
  if (w == "CLASSES") return {VT_LIST_CLASSES, nullptr};
  if (VtWordIsKeyword(w, "CLASSESIN:", 8)) return {VT_LIST_CLASSESIN, nullptr};
  // "SEL" is SELECTORS, while "CS" and "PR" are too short for their rows and fall through to a
  // method name.
  if (VtWordIsKeyword(w, "SELECTORS", 3)) return {VT_LIST_SELECTORS, nullptr};
  if (VtWordIsKeyword(w, "CSELECTORS", 4)) return {VT_LIST_CSELECTORS, nullptr};
  if (VtWordIsKeyword(w, "PRIMITIVES", 4)) return {VT_LIST_PRIMITIVES, nullptr};
  if (VtWordIsKeyword(w, "CPRIMITIVES", 5)) return {VT_LIST_CPRIMITIVES, nullptr};
  // Any word left over, including a misspelt keyword, is taken as a method selector.
  return {VT_LIST_METHOD, nullptr};
}

VtWordChoice VtTraitListWordChoice(std::string_view word) {
  const std::string w = VtUpperWord(word);
  if (w == "C") return {0, "argument could be any of  CATEGORIESIN:  CLASSMETHOD:\n"};
  // Every prefix of TRAIT, even "T", is ambiguous; "TRAITS" is longer than TRAIT and reaches its
  // exact row below.
  if (VtWordIsKeyword(w, "TRAIT", 1)) {
    return {0, "argument could be any of  TRAITS  TRAITSIN:\n"};
  }
  if (VtWordIsKeyword(w, "LINENUMBERS:", 2)) return {VT_LIST_LINENUMBERS, nullptr};
  if (VtWordIsKeyword(w, "CATEGORIESIN:", 2)) return {VT_LIST_CATEGORIESIN, nullptr};
  if (VtWordIsKeyword(w, "ICATEGORIES:", 2)) return {VT_LIST_ICATEGORIES, nullptr};
  if (VtWordIsKeyword(w, "CCATEGORIES:", 2)) return {VT_LIST_CCATEGORIES, nullptr};
  if (VtWordIsKeyword(w, "SELECTORS", 3)) return {VT_LIST_SELECTORS, nullptr};
  if (VtWordIsKeyword(w, "CSELECTORS", 4)) return {VT_LIST_CSELECTORS, nullptr};
  if (VtWordIsKeyword(w, "PRIMITIVES", 4)) return {VT_LIST_PRIMITIVES, nullptr};
  if (VtWordIsKeyword(w, "CPRIMITIVES", 5)) return {VT_LIST_CPRIMITIVES, nullptr};
  // Trait rows answer with the class codes, so LIST and TRLIST share one set of list codes.
  if (w == "TRAITS") return {VT_LIST_CLASSES, nullptr};
  if (VtWordIsKeyword(w, "TRAITSIN:", 7)) return {VT_LIST_CLASSESIN, nullptr};
  return {VT_LIST_METHOD, nullptr};
}

VtWordChoice VtFileOutWordChoice(std::string_view word, bool trait) {
  const std::string w = VtUpperWord(word);
  if (w == "C") {
    return {0, trait ? "argument could be any of  CATEGORY:  CLASSMETHOD:  CLASSCATEGORY: \n"
                     : "argument could be any of  CATEGORY:  CLASS:  CLASSMETHOD:  "
                       "CLASSCATEGORY: \n"};
  }
  // A prefix up to "CLASS" is ambiguous; "CLASS:" is one letter longer than CLASS and passes on to
  // the rows below.
  if (VtWordIsKeyword(w, "CLASS", 2)) {
    return {0, trait ? "argument could be any of CLASSMETHOD:  CLASSCATEGORY \n"
                     : "argument could be any of  CLASS:  CLASSMETHOD:  CLASSCATEGORY \n"};
  }
  if (VtWordIsKeyword(w, "CATEGORY:", 2)) return {VT_FO_CATEGORY, nullptr};
  // For traits, TRAIT: needs all six letters, which is the same as an exact match; for classes,
  // only "CLASS:" itself counts. "CLASSC" and "CLASSM" are the shortest forms of CLASSCATEGORY:
  // and CLASSMETHOD:.
  if (trait ? VtWordIsKeyword(w, "TRAIT:", 6) : w == "CLASS:") return {VT_FO_CLASS, nullptr};
  if (VtWordIsKeyword(w, "CLASSCATEGORY:", 6)) return {VT_FO_CLASSCATEGORY, nullptr};
  if (VtWordIsKeyword(w, "CLASSMETHOD:", 6)) return {VT_FO_CLASSMETHOD, nullptr};
  if (VtWordIsKeyword(w, "METHOD:", 4)) return {VT_FO_METHOD, nullptr};
  // Any other word is a selector.
  return {VT_FO_SELECTOR, nullptr};
}

// Parses "Name >> sel", "Name class >> sel" or "Name (Other class) >> sel" starting at pos. False
// with an empty error means the name or the selector is missing; a filled error means the
// separator or the parenthesised name is wrong. For example, "Foo class >> #bar" gives name Foo,
// classSide, selector bar, and end 17, an index into s.
bool VtSplitMethodRef(std::string_view s, size_t pos, const char *what, VtMethodRefParts *out,
                      std::string *error) {
  *out = VtMethodRefParts();
  const std::string expected =
      std::string("expected '>>' or 'class >>' after ") + what + " name \n";
  size_t i = skipBlanks(s, pos);
  size_t e = wordEnd(s, i, "(>");
  if (e == i) {
    error->clear();
    return false;
  }
  out->name = std::string(s.substr(i, e - i));
  i = skipBlanks(s, e);
  // Without parentheses, one word is allowed before '>>', and only the exact word class sets
  // classSide, so "Foo Class >> x" parses as instance side.
  if (i < s.size() && s[i] != '(' && s[i] != '>') {
    e = wordEnd(s, i, ">");
    if (s.substr(i, e - i) == "class") out->classSide = true;
    i = skipBlanks(s, e);
  } else if (i < s.size() && s[i] == '(') {
    i = skipBlanks(s, i + 1);
    e = wordEnd(s, i, ")");
    out->usedName = std::string(s.substr(i, e - i));
    i = skipBlanks(s, e);
    if (i < s.size() && s[i] != ')') {
      e = wordEnd(s, i, ")");
      if (s.substr(i, e - i) == "class") out->classSide = true;
      i = skipBlanks(s, e);
    }
    if (i < s.size() && s[i] == ')') i = skipBlanks(s, i + 1);
    // "Foo () >> x" leaves usedName empty and fails with the separator message.
    if (out->usedName.empty()) {
      *error = expected;
      return false;
    }
  }
  // "Foo bar baz >> x" fails here, because only one word may stand between the name and '>>'.
  if (s.substr(i, 2) != ">>") {
    *error = expected;
    return false;
  }
  i = skipBlanks(s, i + 2);
  // A '#' before the selector is dropped; the selector then runs to the next blank, so "bar."
  // keeps its period.
  if (i < s.size() && s[i] == '#') ++i;
  e = wordEnd(s, i, "");
  if (e == i) {
    error->clear();
    return false;
  }
  out->selector = std::string(s.substr(i, e - i));
  out->end = e;
  return true;
}
