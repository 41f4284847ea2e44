// The word tables of LIST, TRLIST and FILEOUT, and the method reference
// reader.
#include <gtest/gtest.h>

#include "vt_code.h"

namespace {

// One expected outcome for a word. When refusal is set, only the message is compared and kind is
// not checked.
struct WordCase {
  const char *word;
  int kind;
  const char *refusal;  // null: none
};

// Runs each word through choose. table serves only as a label in failure output, next to the word.
void checkTable(const char *table, VtWordChoice (*choose)(std::string_view),
                const std::vector<WordCase> &cases) {
  for (const WordCase &c : cases) {
    VtWordChoice got = choose(c.word);
    if (c.refusal != nullptr) {
      // ASSERT rather than EXPECT, so the string comparison below never reads a null refusal. It
      // stops the whole test at the first word that was wrongly accepted.
      ASSERT_NE(got.refusal, nullptr) << table << " " << c.word;
      EXPECT_STREQ(got.refusal, c.refusal) << table << " " << c.word;
    } else {
      EXPECT_EQ(got.refusal, nullptr) << table << " " << c.word;
      EXPECT_EQ(got.kind, c.kind) << table << " " << c.word;
    }
  }
}

// Matching ignores case ("class", "icat"). A prefix that several keywords share is refused with
// their names in the message, and a longer prefix narrows the list: "c" gives five names, "CL"
// three, "CLASSE" two. A prefix that only one keyword has selects that keyword, so "CLASSESI"
// gives CLASSESIN. An exact keyword beats a longer keyword it begins, so "CLASSES" is not
// ambiguous with CLASSESIN:.
TEST(VtCodeWords, ListTable) {
  // Some keywords need a minimum length. Shorter parts, and words no keyword matches, fall through
  // to a method name: "SE" against "SEL", "PRI" against "PRIM", "CSE", "SELECTORSX", "printOn:".
  // "CLASSMETHOD:" also comes back as a method, even though ambiguity messages list it as a
  // candidate.
  checkTable("LIST", VtListWordChoice,
             {
                 {"c", 0,
                  "argument could be any of  CATEGORIESIN:  CCATEGORIES: CLASSES  CLASSESIN:  "
                  "CLASSMETHOD:\n"},
                 {"CL", 0, "argument could be any of  CLASSES  CLASSESIN:  CLASSMETHOD:\n"},
                 {"class", 0, "argument could be any of  CLASSES  CLASSESIN:  CLASSMETHOD:\n"},
                 {"CLASSE", 0, "argument could be any of  CLASSES  CLASSESIN:\n"},
                 {"CLASSES", VT_LIST_CLASSES, nullptr},
                 {"classesin:", VT_LIST_CLASSESIN, nullptr},
                 {"CLASSESI", VT_LIST_CLASSESIN, nullptr},
                 {"STEPS", VT_LIST_STEPS, nullptr},
                 {"STEPIPS", VT_LIST_STEPIPS, nullptr},
                 {"step", VT_LIST_STEP, nullptr},
                 // STEPS, STEPIPS and STEP are whole words: a leading part is a method.
                 {"STE", VT_LIST_METHOD, nullptr},
                 {"LINENUMBERS:", VT_LIST_LINENUMBERS, nullptr},
                 {"BREAKS", VT_LIST_BREAKS, nullptr},
                 {"DICT", VT_LIST_DICTIONARIES, nullptr},
                 {"CATEGORIESIN:", VT_LIST_CATEGORIESIN, nullptr},
                 {"icat", VT_LIST_ICATEGORIES, nullptr},
                 {"CCATEGORIES:", VT_LIST_CCATEGORIES, nullptr},
                 {"SEL", VT_LIST_SELECTORS, nullptr},
                 {"SE", VT_LIST_METHOD, nullptr},
                 {"selectors", VT_LIST_SELECTORS, nullptr},
                 {"CSEL", VT_LIST_CSELECTORS, nullptr},
                 {"CSE", VT_LIST_METHOD, nullptr},
                 {"PRIM", VT_LIST_PRIMITIVES, nullptr},
                 {"PRI", VT_LIST_METHOD, nullptr},
                 {"CPRIM", VT_LIST_CPRIMITIVES, nullptr},
                 {"CPRI", VT_LIST_METHOD, nullptr},
                 {"SELECTORSX", VT_LIST_METHOD, nullptr},
                 {"printOn:", VT_LIST_METHOD, nullptr},
                 {"CLASSMETHOD:", VT_LIST_METHOD, nullptr},
             });
}

// The trait table reuses the class kinds: TRAITS gives VT_LIST_CLASSES and TRAITSIN: gives
// VT_LIST_CLASSESIN. The candidates for "C" are only CATEGORIESIN: and CLASSMETHOD:.
TEST(VtCodeWords, TraitListTable) {
  checkTable("TRLIST", VtTraitListWordChoice,
             {
                 {"C", 0, "argument could be any of  CATEGORIESIN:  CLASSMETHOD:\n"},
                 {"t", 0, "argument could be any of  TRAITS  TRAITSIN:\n"},
                 {"TRAIT", 0, "argument could be any of  TRAITS  TRAITSIN:\n"},
                 {"TRAITS", VT_LIST_CLASSES, nullptr},
                 {"TRAITSIN:", VT_LIST_CLASSESIN, nullptr},
                 {"LINENUMBERS:", VT_LIST_LINENUMBERS, nullptr},
                 {"CATEGORIESIN:", VT_LIST_CATEGORIESIN, nullptr},
                 {"SEL", VT_LIST_SELECTORS, nullptr},
                 {"CPRIMITIVES", VT_LIST_CPRIMITIVES, nullptr},
                 {"greet", VT_LIST_METHOD, nullptr},
             });
}

TEST(VtCodeWords, FileOutTables) {
  // Both lambdas are captureless, so they convert to the plain function pointer that checkTable
  // takes. The bool picks the trait table.
  auto classes = [](std::string_view w) { return VtFileOutWordChoice(w, false); };
  auto traits = [](std::string_view w) { return VtFileOutWordChoice(w, true); };
  // The expected texts must match exactly, including the differing trailing "CLASSCATEGORY: " and
  // "CLASSCATEGORY ". "CLASS" alone is still ambiguous, but "CLASS:" with its colon selects
  // VT_FO_CLASS.
  checkTable(
      "FILEOUT", classes,
      {
          {"c", 0, "argument could be any of  CATEGORY:  CLASS:  CLASSMETHOD:  CLASSCATEGORY: \n"},
          {"CL", 0, "argument could be any of  CLASS:  CLASSMETHOD:  CLASSCATEGORY \n"},
          {"CLASS", 0, "argument could be any of  CLASS:  CLASSMETHOD:  CLASSCATEGORY \n"},
          {"CLASS:", VT_FO_CLASS, nullptr},
          {"CLASSM", VT_FO_CLASSMETHOD, nullptr},
          {"classmethod:", VT_FO_CLASSMETHOD, nullptr},
          {"CLASSC", VT_FO_CLASSCATEGORY, nullptr},
          {"CATEGORY:", VT_FO_CATEGORY, nullptr},
          {"METHOD:", VT_FO_METHOD, nullptr},
          {"printString", VT_FO_SELECTOR, nullptr},
      });
  // With traits there is no CLASS: entry, so "CLA" narrows to two candidates, and "TRAIT:" takes
  // the VT_FO_CLASS kind.
  checkTable("TRFILEOUT", traits,
             {
                 {"C", 0, "argument could be any of  CATEGORY:  CLASSMETHOD:  CLASSCATEGORY: \n"},
                 {"CLA", 0, "argument could be any of CLASSMETHOD:  CLASSCATEGORY \n"},
                 {"TRAIT:", VT_FO_CLASS, nullptr},
                 {"CLASSMETHOD:", VT_FO_CLASSMETHOD, nullptr},
                 {"greet", VT_FO_SELECTOR, nullptr},
             });
}

TEST(VtCodeWords, MethodReferenceForms) {
  // usedName is the name written in parentheses after the class name, and classSide records a
  // "class" written before ">>".
  struct Case {
    const char *text;
    bool ok;
    const char *name;
    const char *used;
    bool classSide;
    const char *selector;
  };
  // Blanks around ">>" are optional, and any text after the selector is ignored. A leading "#" is
  // dropped from the selector. Any word other than "class" before ">>" leaves the side unchanged.
  const Case cases[] = {
      {"Object >> printString", true, "Object", "", false, "printString"},
      {"Object>>printString", true, "Object", "", false, "printString"},
      {"Object class >> new", true, "Object", "", true, "new"},
      {"Foo (Object) >> printString", true, "Foo", "Object", false, "printString"},
      {"Foo(Object class)>>new", true, "Foo", "Object", true, "new"},
      {"^ >> #name", true, "^", "", false, "name"},
      {"  Object   >>   at:put:  rest", true, "Object", "", false, "at:put:"},
      // "klass" is not "class": the side stays, and >> is still wanted.
      {"Object klass >> new", true, "Object", "", false, "new"},
      {"Object printString", false, "", "", false, ""},
      {"Object class new", false, "", "", false, ""},
      {"Object > printString", false, "", "", false, ""},
      {"Foo () >> x", false, "", "", false, ""},
  };
  for (const Case &c : cases) {
    VtMethodRefParts parts;
    std::string error;
    // The fourth argument is the word that appears in the error text, as the "trait" calls below
    // show.
    bool ok = VtSplitMethodRef(c.text, 0, "class", &parts, &error);
    EXPECT_EQ(ok, c.ok) << c.text;
    // On failure only the error text is checked; the contents of parts are not.
    if (!c.ok) {
      EXPECT_EQ(error, "expected '>>' or 'class >>' after class name \n") << c.text;
      continue;
    }
    EXPECT_EQ(parts.name, c.name) << c.text;
    EXPECT_EQ(parts.usedName, c.used) << c.text;
    EXPECT_EQ(parts.classSide, c.classSide) << c.text;
    EXPECT_EQ(parts.selector, c.selector) << c.text;
  }
  VtMethodRefParts parts;
  // The error is preset to non-empty so that the reader clearing it shows.
  std::string error = "x";
  EXPECT_FALSE(VtSplitMethodRef("   ", 0, "trait", &parts, &error));
  EXPECT_EQ(error, "");  // nothing there: the reader's missing-word message
  // A reference with no selector after ">>" also gives an empty error rather than the '>>'
  // message.
  EXPECT_FALSE(VtSplitMethodRef("T >>", 0, "trait", &parts, &error));
  EXPECT_EQ(error, "");
  EXPECT_FALSE(VtSplitMethodRef("T x", 0, "trait", &parts, &error));
  EXPECT_EQ(error, "expected '>>' or 'class >>' after trait name \n");
}

}  // namespace
