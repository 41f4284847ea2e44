// Pure text routines of the interpreter: no state, no I/O.  The fuzz
// targets drive them directly.
#ifndef TW_VT_TEXT_H
#define TW_VT_TEXT_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The word in capitals (ASCII letters only): how command words and their
// options are compared.
std::string VtUpperWord(std::string_view word);

// Space, tab, vertical tab, form feed and carriage return.
inline bool VtIsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r';
}

// What a terminal is shown for text: control characters as "^X", byte 127
// as "^?", and the bytes and code points that a terminal would misshow as
// "\uXX" (see the .cpp for the table).  Newline and tab pass unchanged.
std::string VtEscapeForTty(const char *text, size_t length, bool utf8, bool xterm);

// Decodes one UTF-8 character of at most length bytes.  Answers its length
// (1..4) and the code point, or 0 for an invalid or cut sequence.
int VtNextUtf8Character(const unsigned char *text, size_t length, uint32_t *codePoint);

// The line as it may be echoed: every secret the commands on it would take
// is replaced by as many '*' as it has bytes (quotes included), so the
// length stays.  The secrets are the values of SET's password options and
// DEBUGVELL's debug token.  The line is cut into commands and each SET
// option takes its values as the command itself does, so a value that
// reads like an option never makes the masking lose its place.  The text
// kept by IFERROR and IFERR n is a line of its own and is masked the same
// way.
std::string VtMaskSecrets(std::string_view line);

// The next word of text from *pos on, as the command's token reader takes
// it: blanks skipped; a word that begins with a quote runs to its closing
// quote (two quotes inside stand for one, the quotes are not part of the
// word), any other word to the next blank.  Answers false at the end of
// the text.  *begin (may be null) is where the word or its quote starts;
// *pos ends just after it.
bool VtReadWord(std::string_view text, size_t *pos, std::string *word, size_t *begin);

// Overwrites a text that held a secret, in a way the compiler may not drop,
// and empties it.  The whole buffer is overwritten, so that what a shorter
// text left beyond its end (after clear() or resize()) goes too.
void VtWipe(std::string *text);

// Wipes a local copy of a secret however its scope is left.
struct VtWipeOnExit {
  std::string *text;
  ~VtWipeOnExit() { VtWipe(text); }
};

// Offset of the first ';' at or after from that is not inside a single-
// quoted string (two quotes inside one stand for a quote), or npos.
size_t VtFindUnquotedSemicolon(std::string_view text, size_t from);

// What IFERR refuses to store: an EXEC (three letters of the word at
// least, any case) whose text holds no '%', or any other text with a ';'
// outside single quotes.
enum VtIfErrTextProblem { VT_IFERR_TEXT_OK, VT_IFERR_EXEC_NO_PERCENT, VT_IFERR_SEMICOLON };
VtIfErrTextProblem VtCheckIfErrText(std::string_view text);

// Byte-order marks at the start of a file's first line.
enum VtBom {
  VT_BOM_NONE,
  VT_BOM_UTF8,
  VT_BOM_UTF16_BE,
  VT_BOM_UTF16_LE,
  VT_BOM_UTF32_LE,
  VT_BOM_UTF32_BE
};
VtBom VtClassifyBom(const unsigned char *line, size_t length);

#endif
