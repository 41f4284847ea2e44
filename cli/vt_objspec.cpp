// Object specifications: how a command names an object on its line (a
// number, "@n", a quoted String, "#Symbol", "$c", a name, "**", "^", and the
// instance-of and kind-of tokens), and the words they are made of.
#include <cstring>

#include "twk_err_jump.h"
#include "twk_error.h"
#include "twk_messages.h"
#include "twk_object.h"
#include "twk_oop.h"
#include "twk_symbols.h"
#include "vt_code_session.h"
#include "vt_library.h"
#include "vt_objects.h"
#include "vt_state.h"
#include "vt_text.h"
#include "vt_tool.h"

namespace {

constexpr OopType kClassString = 74753;
constexpr OopType kClassSymbol = 110849;
constexpr OopType kClassNumber = 71937;
constexpr OopType kMetaclass = 71425;
constexpr OopType kMetaclass3 = 146177;

// True only when no byte has its high bit set, so an empty text also counts as 7-bit; callers use
// this to choose between plain byte objects and the UTF-8 decoding path.
bool all7Bit(const std::string &text) {
  for (unsigned char c : text) {
    if (c >= 0x80) {
      return false;
    }
  }
  return true;
}

// A create call's answer of 20 or less names no object: the library's
// error (or the lack of one) ends the command.
OopType checkedNew(OopType oop) {
  VtCheckTwkErr();
  if (oop <= 20) {
    VtCommandFailed("ERROR, the session process made no object\n");
  }
  return oop;
}

// The bytes are copied as they are into a new object of the given class, with no decoding, and the
// result gets the same check as any other create call.
OopType newByteObj(OopType cls, const std::string &bytes) {
  return checkedNew(TwkNewByteObj(cls, reinterpret_cast<const uint8_t *>(bytes.data()),
                                  static_cast<int64_t>(bytes.size())));
}

// Converts the argument into an instance of cls through withAll:, then queues the argument for
// release, so the caller keeps only the converted object.
OopType sendWithAll(OopType cls, OopType argument) {
  OopType result = TwkPerform(cls, "withAll:", &argument, 1);
  VtCheckTwkErr();
  VtQueueRelease(argument);
  return result;
}

// The word from the read position up to the next blank.
std::string nextWord() {
  VtTool &t = Vt();
  const std::string &s = t.commandText.text;
  size_t i = t.commandText.pos;
  // Leading blanks are skipped, and at line end the word is empty. The read position is left on
  // the blank that ends the word, so the next reader starts there.
  while (i < s.size() && VtIsBlank(s[i])) {
    ++i;
  }
  size_t start = i;
  while (i < s.size() && !VtIsBlank(s[i])) {
    ++i;
  }
  t.commandText.pos = i;
  return s.substr(start, i - start);
}

// Fetching the class also checks that the object exists: a reference that names no object raises
// through VtCheckTwkErr.
OopType classOf(OopType oop) {
  OopType cls = TwkFetchClass(oop);
  VtCheckTwkErr();
  return cls;
}

// A text that is not an unsigned number ends the command with the parser's own message.
OopType objectNumber(const std::string &digits) {
  uint64_t value = 0;
  std::string message;
  if (!VtParseUnsignedInt(digits, &value, &message)) {
    VtCommandFailed(message);
  }
  return value;
}

// "@" and what follows it: the reference itself, checked to exist.
OopType atSignNumber() {
  VtTool &t = Vt();
  const std::string &s = t.commandText.text;
  size_t i = t.commandText.pos + 1;  // past the at sign
  // Only a sign or a digit may follow the at sign, so "@" alone or "@x" is refused before anything
  // is read.
  if (i >= s.size() || std::strchr("+-0123456789", s[i]) == nullptr || s[i] == '\0') {
    VtCommandFailed("Expected a numeric argument.\n");
  }
  t.commandText.pos = i;
  // The word is read from the character after the at sign, so "@1234" yields the digits "1234".
  OopType oop = objectNumber(nextWord());
  // A VT_ERROR_CATEGORY reference is returned without the class check.
  if (oop != VT_ERROR_CATEGORY) {
    classOf(oop);
  }
  return oop;
}

OopType nameValue(const std::string &name, OopType *association) {
  // A definition made in the tool shadows a session-process name with the same spelling.
  if (VtFindDefinition(name) != nullptr) {
    return VtDefinitionValue(name);
  }
  // When an association is found, it is handed back through association, so the caller decides
  // whether to keep it.
  OopType oop = VtResolveName(name, association);
  if (oop == OOP_ILLEGAL) {
    VtFailNotFound(name);
  }
  return oop;
}

OopType newSymbol(const std::string &word) {
  // In UTF-8 input, a word with any byte at 0x80 or above is decoded by the session process and
  // turned into a Symbol with asSymbol, and the intermediate String is queued for release. Any
  // other word goes straight in as the bytes of a Symbol.
  if (VtCurrentInputIsUtf8() && !all7Bit(word)) {
    OopType text = checkedNew(TwkNewUtf8String_(word.data(), static_cast<int64_t>(word.size()), 1));
    OopType symbol = TwkPerform(text, "asSymbol", nullptr, 0);
    VtCheckTwkErr();
    VtQueueRelease(text);
    return symbol;
  }
  return newByteObj(kClassSymbol, word);
}

OopType numeral(const std::string &word, int *kind) {
  int64_t value = 0;
  std::string message;
  // A 64-bit integer such as "-42" becomes an immediate reference with low three bits 2, the same
  // tag that smallInt in the execution commands builds. A value too large for that tag comes back
  // as another object and is marked created.
  if (VtParseSignedInt(word, &value, &message)) {
    OopType oop = TwkI64ToOop(value);
    VtCheckTwkErr();
    if ((oop & 7) != 2) {
      *kind = VT_SPEC_CREATED;
    }
    return oop;
  }
  // Not an integer of 64 bits: the session process reads it.
  OopType text = newByteObj(kClassString, word);
  // Text such as "1.5" or "99999999999999999999" fails the 64-bit parse and is passed to the
  // session process as a String for fromString:.
  OopType result = TwkPerform(kClassNumber, "fromString:", &text, 1);
  VtCheckTwkErr();
  VtQueueRelease(text);
  *kind = VT_SPEC_CREATED;
  return result;
}

}  // namespace

bool VtCurrentInputIsUtf8() {
  VtTool &t = Vt();
  // File format 1 of the input at the current nesting depth marks UTF-8 input.
  return t.in[t.inDepth].fileFormat == 1;
}

OopType VtNewString(const std::string &text, bool utf8) {
  bool unicode16 = VtCode().unicode16;
  // There are three paths. 7-bit UTF-8 text is stored byte for byte in the target class. Other
  // UTF-8 text is decoded, then converted to String with withAll: unless Unicode16 is wanted.
  // 8-bit text becomes a String, which is widened with withAll: when Unicode16 is wanted.
  if (utf8 && all7Bit(text)) {
    return newByteObj(unicode16 ? VT_CLS_UNICODE16 : kClassString, text);
  }
  if (utf8) {
    OopType made = checkedNew(TwkNewUtf8String_(text.data(), static_cast<int64_t>(text.size()), 1));
    return unicode16 ? made : sendWithAll(kClassString, made);
  }
  OopType made = newByteObj(kClassString, text);
  return unicode16 ? sendWithAll(VT_CLS_UNICODE16, made) : made;
}

OopType VtResolveName(const std::string &text, OopType *association) {
  // "@n" names an object by its number, with no lookup and no existence check here.
  if (!text.empty() && text[0] == '@') {
    return objectNumber(text.substr(1));
  }
  OopType name =
      VtCurrentInputIsUtf8() ? TwkNewUtf8String(text.c_str(), 1) : TwkNewString(text.c_str());
  VtCheckTwkErr();
  OopType result = OOP_ILLEGAL;
  // The name is resolved with OOP_NIL as the second argument. An answer of OOP_ILLEGAL or OOP_NIL
  // counts as not found and leaves result at OOP_ILLEGAL.
  OopType assoc = TwkResolveSymbolToAssoc(name, OOP_NIL);
  VtCheckTwkErr();
  if (assoc != OOP_ILLEGAL && assoc != OOP_NIL) {
    // The value is read from slot 2 of the association.
    result = TwkFetchOop(assoc, 2);
    VtCheckTwkErr();
    // With no place to hand the association back, it is queued for release. The name String is
    // released whether or not it was found.
    if (association != nullptr) {
      *association = assoc;
    } else {
      VtQueueRelease(assoc);
    }
  }
  VtQueueRelease(name);
  return result;
}

bool VtParseObjectSpec(bool required, VtObjectSpec *spec) {
  VtTool &t = Vt();
  *spec = VtObjectSpec();
  // With nothing left on the line, an optional specification answers false and a required one ends
  // the command.
  if (VtAtLineEnd()) {
    if (required) {
      VtCommandFailed("Parameter in command is missing.\n");
    }
    return false;
  }
  const std::string &s = t.commandText.text;
  size_t at = t.commandText.pos;
  char c = s[at];
  // next(k) yields '\0' past the end of the text, so the look-ahead never reads beyond it.
  auto next = [&](size_t k) { return at + k < s.size() ? s[at + k] : '\0'; };
  // A sign counts as a number only when a digit or a point follows it: "-5" and "+.5" are
  // numerals, while a lone "-" falls to the final branch and is refused.
  bool digitFollows = (next(1) >= '0' && next(1) <= '9') || next(1) == '.';
  if (c == '\'') {
    VtNextToken(true);
    std::string word = t.token.text;
    // The UTF-8 flag is set only for UTF-8 input whose token holds bytes at 0x80 or above.
    spec->object = VtNewString(word, VtCurrentInputIsUtf8() && !all7Bit(word));
    spec->kind = VT_SPEC_CREATED;
  } else if (c == '@') {
    spec->object = atSignNumber();
  } else if (c == '%' || c == '/') {
    spec->kind = c == '%' ? VT_SPEC_INSTANCE_OF : VT_SPEC_KIND_OF;
    // The read position moves past the sign, so "%@77" takes the numbered path and "%Foo" takes
    // the name "Foo".
    t.commandText.pos = at + 1;
    if (next(1) == '@') {
      spec->object = atSignNumber();
    } else {
      std::string name = nextWord();
      if (name.empty()) {
        VtCommandFailed("Parameter in command is missing.\n");
      }
      spec->object = nameValue(name, &spec->association);
    }
    // The class of the object's class must be one of the two metaclass constants, so anything
    // other than a class is refused here.
    OopType meta = classOf(classOf(spec->object));
    if (meta != kMetaclass && meta != kMetaclass3) {
      VtCommandFailed("specifed value for instance-of or kind-of token is not a Class\n");
    }
  } else if ((c >= '0' && c <= '9') || ((c == '+' || c == '-') && digitFollows)) {
    spec->object = numeral(nextWord(), &spec->kind);
  } else if (c == '$') {
    if (at + 1 >= s.size()) {
      VtCommandFailed("A character is missing in the character constant.\n");
    }
    auto byte = static_cast<unsigned char>(s[at + 1]);
    // A character at 0x80 or above is not decoded: its code becomes 0x10FFFF. For "$A" the object
    // is (65 << 8) | 0x1C, that is 0x411C.
    uint64_t code = byte >= 0x80 ? 0x10FFFF : byte;
    size_t end = at + 2;
    // The rest of a multi-byte character belongs to it, not to the line.
    while (byte >= 0xC0 && end < s.size() && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) {
      ++end;
    }
    t.commandText.pos = end;
    spec->object = (code << 8) | 0x1C;
  } else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_') {
    std::string name = nextWord();
    spec->object = nameValue(name, &spec->association);
  } else if (c == '#') {
    t.commandText.pos = at + 1;
    std::string word = nextWord();
    if (word.empty()) {
      VtCommandFailed("Parameter in command is missing.\n");
    }
    spec->object = newSymbol(word);
    spec->kind = VT_SPEC_CREATED;
  } else {
    std::string word = nextWord();
    // "**" and "^" are compared as whole words, so "**x" is illegal. Their values come from the
    // tool's LastResult and CurrentClass definitions.
    if (word == "**") {
      spec->object = VtDefinitionValue("LastResult");
    } else if (word == "^") {
      spec->object = VtDefinitionValue("CurrentClass");
      if (spec->object == OOP_NIL) {
        VtCommandFailed("The current class is not set.\n");
      }
    } else {
      VtCommandFailed("The object specification is illegal.\n");
    }
  }
  // True means spec holds an object; each failure above ends the command instead of returning.
  return true;
}
