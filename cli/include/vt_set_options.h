// SET's option words: which option a word selects and which words after it
// are its values.  The command and the echo's masking read the same table,
// so a word the command takes as a value is never read as an option by the
// masking, nor the other way round.
#ifndef TW_VT_SET_OPTIONS_H
#define TW_VT_SET_OPTIONS_H

#include <string>

enum VtSetMatch {
  VT_SET_PREFIX,  // any non-empty leading part of the keyword
  VT_SET_EXACT,   // the whole keyword (or one of its '|'-separated words)
  VT_SET_STARTS   // any word that begins with start
};

// The words an option takes after it.  An optional value is taken when a
// word follows, so it reads as one value here.
enum VtSetValues {
  VT_SET_NO_VALUE,
  VT_SET_ONE_VALUE,
  VT_SET_TWO_VALUES,
  VT_SET_CATEGORY_VALUE,  // a value, or ":" and a value
  VT_SET_SECRET_VALUE     // a password: never shown
};

struct VtSetOption {
  const char *keyword;
  VtSetMatch match;
  const char *start;      // VT_SET_STARTS: what the word must begin with
  const char *ambiguity;  // non-null: a refusal row, keyword lists its words
  VtSetValues values;
};

// The first row (in table order, so an earlier keyword wins a shared
// prefix) that the upper-case word selects, or null for an invalid option.
const VtSetOption *VtFindSetOption(const std::string &upperWord);

#endif
