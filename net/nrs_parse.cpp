// The NRS parser: tokens of the expanded text, the items before the body in
// their fixed order, and the body.  Also the defaults from TARNWELL_NRS_ALL.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host_env.h"
#include "host_error.h"
#include "nrs.h"
#include "utl_string.h"

namespace {

// Longest word or keyword a token holds; a longer word goes on as the next token.
constexpr size_t kTokenMax = NRS_EXPAND_SIZE - 1;
constexpr size_t kEnvValueSize = 6144;

bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n';
}

enum class Tok { End, Bang, At, Tilde, Keyword, Word, Error };

// Keywords other than the resource types.
enum : int { KW_DIR = 100, KW_LOG, KW_NEXIL };

struct Keyword {
  const char *name;
  int code;
};

// Matched in this order: the first name that the keyword is a prefix of wins,
// so "#s" is server, "#d" dbf and "#di" dir.
constexpr Keyword kKeywords[] = {
    {"file", NRS_RES_FILE},
    {"monitor", NRS_RES_MONITOR},
    {"server", NRS_RES_SERVER},
    {"task", NRS_RES_TASK},
    {"fork", NRS_RES_FORK},
    {"spawn", NRS_RES_SPAWN},
    {"dbf", NRS_RES_DBF},
    {"dir", KW_DIR},
    {"log", KW_LOG},
    {"nexil", KW_NEXIL},
    {"cmd", NRS_RES_CMD},
};

void appendf(char *errText, const char *fmt, const char *arg) {
  char msg[HOST_ERRTEXT_SIZE];
  snprintf(msg, sizeof msg, fmt, arg);
  HostAppendErrText(errText, msg);
}

int expected(char *errText, const char *what) {
  appendf(errText, "NRS Parse Error: %s was expected.", what);
  return 0;
}

int tooLong(char *errText, const char *what) {
  appendf(errText, "NRS Parse Error: '%s' is too long.", what);
  return 0;
}

// A token's text, on the stack: an NRS is parsed on the way into every
// login and setting, also when memory has run out.
class TokenText {
 public:
  void clear() { size_ = 0, text_[0] = '\0'; }
  // Callers stop at kTokenMax characters.
  void push_back(char c) { text_[size_++] = c, text_[size_] = '\0'; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const char *c_str() const { return text_; }

 private:
  char text_[kTokenMax + 1] = "";
  size_t size_ = 0;
};

class Tokenizer {
 public:
  Tokenizer(const char *text, char *errText) : p_(text), errText_(errText) {}

  // The next token.  needed: the end of the text is an error here.
  // blanks: a word may hold blanks (the values of #dir and #log).
  Tok next(bool needed, bool blanks = false) {
    text_.clear();
    while (isSpace(*p_)) ++p_;
    char c = *p_;
    if (c == '\0') {
      if (needed) {
        HostAppendErrText(errText_, "NRS Parse Error: the end of string was unexpected.");
        return Tok::Error;
      }
      return Tok::End;
    }
    if (c == '!' || c == '@' || c == '~') {
      ++p_;
      return c == '!' ? Tok::Bang : c == '@' ? Tok::At : Tok::Tilde;
    }
    if (c == '#') return keyword();
    return word(blanks);
  }

  const TokenText &text() const { return text_; }
  int code() const { return code_; }
  const char *rest() const { return p_; }

 private:
  Tok keyword() {
    ++p_;
    while (*p_ != '\0' && std::strchr(" \t!$':#", *p_) == nullptr && text_.size() < kTokenMax) {
      text_.push_back(*p_++);
    }
    if (*p_ == ':') ++p_;
    if (!text_.empty()) {
      for (const Keyword &k : kKeywords) {
        if (UtlPartialStrCmp(text_.c_str(), k.name) <= 0) {
          code_ = k.code;
          return Tok::Keyword;
        }
      }
    }
    appendf(errText_, "NRS Parse Error: The keyword '%s' is unknown.", text_.c_str());
    return Tok::Error;
  }

  Tok word(bool blanks) {
    while (*p_ != '\0' && text_.size() < kTokenMax) {
      char c = *p_;
      if (c == '\t' || c == '!' || c == '@' || c == '~' || c == '#') break;
      if (c == ' ' && !blanks) break;
      if (c == '^') {
        ++p_;
        if (*p_ == '\0') break;  // a "^" at the very end ends the word
        c = *p_;
      }
      text_.push_back(c);
      ++p_;
    }
    return Tok::Word;
  }

  const char *p_;
  char *errText_;
  TokenText text_;
  int code_ = 0;
};

// Trailing blanks, TABs and newlines are no part of a server's body.
void trimServerBody(NrsRecord *rec) {
  if (rec->resourceType != NRS_RES_SERVER) return;
  size_t n = std::strlen(rec->body);
  while (n > 0 && isSpace(rec->body[n - 1])) rec->body[--n] = '\0';
}

int takeBodyText(const char *text, NrsRecord *rec, char *errText) {
  if (std::strlen(text) >= sizeof rec->body) return tooLong(errText, "body");
  UtlStrlcpy(rec->body, text, sizeof rec->body);
  trimServerBody(rec);
  return 1;
}

// The value of #dir, #log or #nexil into field (size bytes).
int takeValue(Tokenizer &tok, bool blanks, const char *what, char *field, size_t size,
              uint8_t *defaulted, char *errText) {
  Tok t = tok.next(true, blanks);
  if (t == Tok::Error) return 0;
  if (t != Tok::Word) return expected(errText, what);
  if (tok.text().size() >= size) return tooLong(errText, what);
  UtlStrlcpy(field, tok.text().c_str(), size);
  *defaulted = 0;
  return 1;
}

}  // namespace

int NrsParse(int takeBody, const char *text, NrsRecord *rec, char *errText) {
  rec->body[0] = '\0';
  if (text == nullptr || text[0] == '\0') {
    HostAppendErrText(errText, "NRS Parse Error: an empty string is not allowed.");
    return 0;
  }
  char expanded[NRS_EXPAND_SIZE];
  if (!NrsExpandEnv(text, expanded, errText)) return 0;
  const char *p = expanded;
  while (isSpace(*p)) ++p;
  if (*p != '!') {
    if (!takeBody) return 1;
    if (std::strpbrk(p, "!#") != nullptr) {
      HostAppendErrText(errText,
                        "WARNING: leading '!' not found in NRS, and NRS contains other ! or #");
      return 0;
    }
    return takeBodyText(p, rec, errText);
  }

  Tokenizer tok(p + 1, errText);
  Tok t = tok.next(false);
  if (t == Tok::Word) {
    if (!NrsIsProtocolWord(tok.text().c_str())) {
      HostAppendErrText(errText, "unrecognized protocol, missing '#' ? ");
      return 0;
    }
    t = tok.next(false);
  }
  if (t == Tok::Tilde) {
    t = tok.next(true);
    if (t == Tok::Error) return 0;
    if (t != Tok::Word) return expected(errText, "host id");
    rec->hostId = static_cast<uint32_t>(std::strtoul(tok.text().c_str(), nullptr, 10));
    rec->hostIdDefaulted = 0;
    t = tok.next(false);
  }
  if (t == Tok::At) {
    t = tok.next(true);
    if (t == Tok::Error) return 0;
    if (t != Tok::Word) return expected(errText, "node name");
    if (tok.text().size() >= sizeof rec->node) return tooLong(errText, "node name");
    UtlStrlcpy(rec->node, tok.text().c_str(), sizeof rec->node);
    rec->nodeIsLocal = -1;
    rec->nodeDefaulted = 0;
    t = tok.next(false);
  }
  while (t != Tok::End && t != Tok::Bang) {
    if (t == Tok::Error) return 0;
    if (t != Tok::Keyword) {
      rec->resourceType = NRS_RES_NONE;
      return expected(errText, "! or #");
    }
    int ok = 1;
    switch (tok.code()) {
      case KW_DIR:
        ok = takeValue(tok, true, "directory name", rec->directory, sizeof rec->directory,
                       &rec->dirDefaulted, errText);
        break;
      case KW_LOG:
        ok = takeValue(tok, true, "log file name", rec->logFile, sizeof rec->logFile,
                       &rec->logDefaulted, errText);
        break;
      case KW_NEXIL:
        ok = takeValue(tok, false, "nexil name", rec->nexilName, sizeof rec->nexilName,
                       &rec->nexilDefaulted, errText);
        break;
      default:
        rec->resourceType = static_cast<uint32_t>(tok.code());
        rec->resourceDefaulted = 0;
        break;
    }
    if (!ok) return 0;
    t = tok.next(false);
  }
  if (!takeBody || t == Tok::End) return 1;
  return takeBodyText(tok.rest(), rec, errText);
}

int NrsApplyEnvDefaults(uint32_t resourceType, NrsRecord *rec, char *errText, int useEnv) {
  NrsSetDefaults(rec, resourceType);
  if (!useEnv) return 1;
  char value[kEnvValueSize];
  if (!HostGetEnv("TARNWELL_NRS_ALL", value, sizeof value) || value[0] == '\0') return 1;
  NrsEnsureBang(value, sizeof value);
  if (NrsParse(0, value, rec, errText)) return 1;
  char shown[1024];
  UtlStrlcpy(shown, value, sizeof shown);
  appendf(errText, "error parsing TARNWELL_NRS_ALL=%s", shown);
  return 0;
}

int NrsParseWithDefaults(const char *text, uint32_t resourceType, NrsRecord *rec, char *errText,
                         int useEnv) {
  if (!NrsApplyEnvDefaults(resourceType, rec, errText, useEnv)) return 0;
  return NrsParse(1, text, rec, errText);
}

void NrsEnsureBang(char *text, size_t size) {
  if (size == 0 || text[0] == '\0' || text[0] == '!') return;
  if (size == 1) {
    text[0] = '\0';  // no room even for the "!"
    return;
  }
  // In place: "!" and as much of the text as still fits.
  const size_t kept = std::min(std::strlen(text), size - 2);
  std::memmove(text + 1, text, kept);
  text[0] = '!';
  text[kept + 1] = '\0';
}
