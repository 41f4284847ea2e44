// Terminal escaping, password masking, quote-aware ';' search and
// byte-order marks.
#include "vt_text.h"

#include <gtest/gtest.h>

TEST(VtEscapeForTty, ShowsWhatATerminalWouldMisshow) {
  struct Case {
    const char *name;
    std::string in;
    bool utf8;
    bool xterm;
    std::string shown;
  };
  const Case cases[] = {
      {"printable and tab and newline pass", "a b\t~\n", false, false, "a b\t~\n"},
      {"control byte as caret",
       std::string("a\x01"
                   "b"),
       false, false, "a^Ab"},
      {"escape as caret", "\x1b[2J", false, false, "^[[2J"},
      {"nul as caret", std::string("\0", 1), false, false, "^@"},
      {"delete", "\x7f", false, false, "^?"},
      {"utf8 smiley as code point", "\xe2\x98\xba", true, false, "\\u263a"},
      {"utf8 latin letter kept", "\xc3\xa9", true, false, "\xc3\xa9"},
      {"utf8 latin letter escaped on xterm", "\xc3\xa9", true, true, "\\ue9"},
      {"utf8 c1 control escaped", "\xc2\x85", true, false, "\\u85"},
      {"utf8 soft hyphen", "\xc2\xad", true, false, "-"},
      {"utf8 invalid byte",
       "\xff"
       "a",
       true, false, "\\uffa"},
      {"utf8 cut sequence", "\xe2\x98", true, false, "\\ue2\\u98"},
      {"utf8 overlong slash", "\xc0\xaf", true, false, "\\uc0\\uaf"},
      {"8-bit c1 range", "\x80\xa0", false, false, "\\u80\\ua0"},
      {"8-bit soft hyphen", "\xad", false, false, "-"},
      {"8-bit high byte kept", "\xe9", false, false, "\xe9"},
      {"8-bit high byte on xterm", "\xe9", false, true, "\\ue9"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(VtEscapeForTty(c.in.data(), c.in.size(), c.utf8, c.xterm), c.shown) << c.name;
  }
}

// Each value character becomes one '*', and quotes count: 'a b''c' has eight characters, so it
// gets eight stars. PASSWORD and HOSTPASSWORD are masked in their shortened forms too (pass, P,
// HOSTP), but HOST is not. Each ';'-separated command is checked, and a ';' inside quotes does not
// split. REMARK, SETX and IFERR_LIST are left alone, while IFERR with a count before SET is
// masked.
TEST(VtMaskSecrets, HidesEveryPasswordValueOfASetCommand) {
  struct Case {
    const char *line;
    const char *echoed;
  };
  const Case cases[] = {
      {"SET PASSWORD: swordfish", "SET PASSWORD: *********"},
      {"set pass swordfish", "set pass *********"},
      {"SET P x", "SET P *"},
      {"SET USERNAME: bob PASSWORD: 'a b''c' TARNWELL: db",
       "SET USERNAME: bob PASSWORD: ******** TARNWELL: db"},
      {"SET HOSTPASSWORD: hp", "SET HOSTPASSWORD: **"},
      {"SET HOSTP hp", "SET HOSTP **"},
      {"SET HOST hp", "SET HOST hp"},
      {"TIME; SET PASSWORD: a;SET PASSWORD: bc", "TIME; SET PASSWORD: *;SET PASSWORD: **"},
      {"SET PASSWORD: 'x;y' ; TIME", "SET PASSWORD: ***** ; TIME"},
      {"REMARK SET PASSWORD: visible", "REMARK SET PASSWORD: visible"},
      {"SETX PASSWORD: visible", "SETX PASSWORD: visible"},
      {"SET PASSWORD:", "SET PASSWORD:"},
      {"\tSET\tPASSWORD:\tabc", "\tSET\tPASSWORD:\t***"},
      {"IFERR 2 SET PASSWORD: abc", "IFERR 2 SET PASSWORD: ***"},
      {"iferror  set pass abc", "iferror  set pass ***"},
      {"IFERR_LIST SET PASSWORD: abc", "IFERR_LIST SET PASSWORD: abc"},
      {"IFERR 2 REMARK SET PASSWORD: abc", "IFERR 2 REMARK SET PASSWORD: abc"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(VtMaskSecrets(c.line), c.echoed) << c.line;
  }
}

// Returns the index of the first ';' at or after the start that lies outside single quotes. A
// doubled quote stays inside the string, and an unclosed quote gives npos.
TEST(VtFindUnquotedSemicolon, SkipsQuotedStrings) {
  EXPECT_EQ(VtFindUnquotedSemicolon("a;b", 0), 1u);
  EXPECT_EQ(VtFindUnquotedSemicolon("'a;b';c", 0), 5u);
  EXPECT_EQ(VtFindUnquotedSemicolon("'it''s;' ;", 0), 9u);
  EXPECT_EQ(VtFindUnquotedSemicolon("'open;", 0), std::string::npos);
  EXPECT_EQ(VtFindUnquotedSemicolon("a;b;c", 2), 3u);
}

TEST(VtClassifyBom, NamesEachMark) {
  struct Case {
    std::string bytes;
    VtBom kind;
  };
  // FF FE 00 00 is taken as UTF-32 LE rather than UTF-16 LE, and a UTF-8 mark cut short is no
  // mark.
  const Case cases[] = {
      {"\xef\xbb\xbfTIME", VT_BOM_UTF8},
      {"\xfe\xff\x00T", VT_BOM_UTF16_BE},
      {std::string("\xff\xfeT\x00", 4), VT_BOM_UTF16_LE},
      {std::string("\xff\xfe\x00\x00", 4), VT_BOM_UTF32_LE},
      {std::string("\x00\x00\xfe\xff", 4), VT_BOM_UTF32_BE},
      {"TIME", VT_BOM_NONE},
      {"\xef\xbb", VT_BOM_NONE},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(
        VtClassifyBom(reinterpret_cast<const unsigned char *>(c.bytes.data()), c.bytes.size()),
        c.kind);
  }
}

TEST(VtCheckIfErrText, RefusesTextsThatWouldNotReplayAsOneCommand) {
  struct Case {
    const char *text;
    VtIfErrTextProblem problem;
  };
  // An unquoted ';' is refused. EXEC and its shortened forms need a '%', and with one present a
  // ';' is allowed. "EX" and "EXECUTE" are not read as EXEC, so their ';' is refused.
  const Case cases[] = {
      {"TIME", VT_IFERR_TEXT_OK},
      {"", VT_IFERR_TEXT_OK},
      {"TIME; TIME", VT_IFERR_SEMICOLON},
      {"REMARK 'a;b'", VT_IFERR_TEXT_OK},
      {"REMARK 'it''s;'", VT_IFERR_TEXT_OK},
      {"REMARK 'a' ; x", VT_IFERR_SEMICOLON},
      {"EXEC 3 + 4", VT_IFERR_EXEC_NO_PERCENT},
      {"exe 3 + 4", VT_IFERR_EXEC_NO_PERCENT},
      {"  Exec 3 + 4 %", VT_IFERR_TEXT_OK},
      {"EXEC 'a;b' ; 3 %", VT_IFERR_TEXT_OK},
      {"EXEC", VT_IFERR_EXEC_NO_PERCENT},
      {"EX 3; 4", VT_IFERR_SEMICOLON},
      {"EXECUTE 3; 4", VT_IFERR_SEMICOLON},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(VtCheckIfErrText(c.text), c.problem) << c.text;
  }
}
