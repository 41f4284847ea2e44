// The stand-in session process's code model: message sends of the
// browsing, file-out and compile commands answered from a few classes.
#include "peer_code_model.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include "peer_two_byte_text.h"

namespace peer {

namespace {

constexpr uint64_t kNil = 0x14;
constexpr uint64_t kTrue = 0x10C;
constexpr uint64_t kCategory = 231169;
constexpr uint64_t kBlockClass = 143361;
constexpr uint64_t kTraitClass = 160001;
constexpr uint64_t kPeerCodeAssociation = 109057;
// Inserted as a byte String only when options_.tonel >= 2, so the reader lookup of request 97
// answers an object that is not a class.
constexpr uint64_t kTonelReaderNotAClass = 0x7700001;
// The method object of kPeerCodeBlock, whose home method is Dog >> printOn:.
constexpr uint64_t kBlockMethod = 0x7700201;
// answerPerform's error for a send that is answered later (by a break).
constexpr int32_t kAnswerLater = -1;

// A substring test. With ignoreCase both sides are lowered through unsigned char, which keeps
// bytes above 127 valid for tolower. Example: "Dog" in "printOn: 'dog'" is false, but true when
// ignoring case.
bool contains(const std::string &text, const std::string &part, bool ignoreCase) {
  if (!ignoreCase) return text.find(part) != std::string::npos;
  auto lower = [](std::string s) {
    for (char &c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
  };
  return lower(text).find(lower(part)) != std::string::npos;
}

// UTF-8 to Latin-1 where every character fits; false otherwise.
bool utf8ToLatin1(const std::string &in, std::string *out) {
  out->clear();
  for (size_t i = 0; i < in.size(); i++) {
    unsigned char c = static_cast<unsigned char>(in[i]);
    if (c < 0x80) {
      *out += char(c);
    } else if ((c & 0xE0) == 0xC0 && i + 1 < in.size()) {
      unsigned cp = ((c & 0x1Fu) << 6) | (static_cast<unsigned char>(in[i + 1]) & 0x3Fu);
      if (cp > 255) return false;
      *out += char(cp);
      i++;
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace

// Reads comma-separated items. Each item is a bare flag (plain, noreports, conversion) or
// key=value. Values for tonel, big and huge must be all decimal digits, with no sign, and at most
// INT_MAX. Example: "tonel=3,big=50" sets both fields, while "big=-1" stops with *bad = "big=-1".
// Fields set by earlier items stay set after a refusal. An empty text, or a trailing comma, yields
// an empty item, which is refused.
bool PeerCodeOptionsFromText(const std::string &text, PeerCodeOptions *options, std::string *bad) {
  PeerCodeOptions &o = *options;
  size_t from = 0;
  // The <= lets an empty last item, after a final comma, be read and refused rather than skipped.
  while (from <= text.size()) {
    size_t comma = text.find(',', from);
    const std::string item =
        text.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
    const size_t eq = item.find('=');
    const std::string key = item.substr(0, eq);
    const std::string arg = eq == std::string::npos ? "" : item.substr(eq + 1);
    char *end = nullptr;
    const long value = std::strtol(arg.c_str(), &end, 10);
    // A key such as "tonel" without '=' is not a number, so it falls to the unknown case.
    const bool number = eq != std::string::npos && !arg.empty() && *end == '\0' &&
                        std::isdigit(static_cast<unsigned char>(arg[0])) && value <= INT_MAX;
    bool known = true;
    if (eq == std::string::npos && key == "plain") {
      // The model as it is.
    } else if (eq == std::string::npos && key == "noreports") {
      o.noReportSelectors = true;
    } else if (eq == std::string::npos && key == "conversion") {
      o.conversion = true;
    } else if (number && key == "tonel") {
      o.tonel = int(value);
    } else if (number && key == "big") {
      o.bigMethods = int(value);
    } else if (number && key == "huge") {
      o.hugeSource = size_t(value);
    } else if (eq != std::string::npos && key == "mark") {
      o.longReportMark = arg;
    } else {
      known = false;
    }
    if (!known) {
      *bad = item;
      return false;
    }
    if (comma == std::string::npos) break;
    from = comma + 1;
  }
  return true;
}

// Inserts the fixed class oops (each with a metaclass class and a nil superclass), the globals and
// the fixture, and then registers the handlers. The handlers capture this, so the model must
// outlive every dispatch the session makes to them.
PeerCodeModel::PeerCodeModel(PeerSession &session, PeerCodeOptions options)
    : session_(session), options_(options) {
  PeerObjectStore &st = session_.store();
  for (uint64_t cls : {kPeerCodeString, kPeerCodeSymbol, kPeerCodeUnicode16, kPeerCodeArray,
                       kPeerCodeMethodClass, kPeerCodeOrganizerClass, kPeerCodeClassLister,
                       kPeerCodeClassClass, kPeerCodeMetaclass, kBlockClass, kTraitClass}) {
    PeerObject c;
    c.oop = cls;
    c.objClass = kPeerCodeMetaclass;
    c.named = {{"superclass", kNil}};
    st.insert(std::move(c));
  }
  PeerObject globals;
  globals.oop = kPeerCodeGlobals;
  st.insert(std::move(globals));
  addFixture();

  // The perform request: receiver, selector text and argument words. When answerPerform defers the
  // answer, nothing is written to the reply. Instead an empty file is created at longReportMark as
  // a sign that the long report has begun. If the file cannot be opened, nothing is created.
  session.on(77, 5, [this](const PeerCommand &cmd, PeerReply &reply) {
    int32_t error = 0;
    const uint64_t answer =
        answerPerform(cmd.items[0].scalar, cmd.items[1].asText(), cmd.items[2].words, &error);
    if (error == kAnswerLater) {
      log_.push_back("long report");
      if (FILE *f = std::fopen(options_.longReportMark.c_str(), "w")) std::fclose(f);
      return;
    }
    if (error != 0) {
      PeerErrorRecord e;
      e.category = kCategory;
      e.number = error;
      // Only error 2010 gets the message-not-understood text that names the selector. Every other
      // number is reported as a compile error.
      e.message = error == 2010
                      ? "a MessageNotUnderstood occurred (error 2010): " + cmd.items[1].asText()
                      : "compile error";
      reply.out.errorPacket(e);
      return;
    }
    reply.out.oop(answer);
  });
  // TwkNewOop: the string classes make byte objects, which the store's own
  // request 41 does not know.
  session.on(41, 1, [this](const PeerCommand &cmd, PeerReply &reply) {
    PeerObjectStore &st = session_.store();
    const uint64_t cls = cmd.items[0].scalar;
    const PeerObject *c = st.find(cls);
    if (c == nullptr) {
      PeerErrorRecord e;
      e.category = kCategory;
      e.number = kPeerErrNoObject;
      e.args = {cls};
      e.message = "peer object store error 2101";
      reply.out.errorPacket(e);
      return;
    }
    PeerObject o;
    o.objClass = cls;
    o.isBytes = cls == kPeerCodeString || cls == kPeerCodeSymbol || cls == kPeerCodeUnicode16;
    for (const std::string &n : c->instVarNames) o.named.push_back({n, kNil});
    reply.out.oop(st.insert(std::move(o)));
  });
  // TwkResolveSymbolToAssoc: the globals are the classes and traits.
  session.on(189, 2, [this](const PeerCommand &cmd, PeerReply &reply) {
    PeerCodeBehavior *b = findBehavior(text(cmd.items[0].scalar));
    if (b == nullptr) {
      reply.out.oop(kNil);
      return;
    }
    PeerObject assoc;
    assoc.objClass = kPeerCodeAssociation;
    assoc.named = {{"key", symbol(b->name)}, {"value", b->oop[0]}};
    reply.out.oop(session_.store().insert(std::move(assoc)));
  });
  // TwkSymDictAt: the Tonel reader's look-up.
  session.on(97, 2, [this](const PeerCommand &cmd, PeerReply &reply) {
    const uint64_t dict = cmd.items[0].scalar;
    const std::string key = text(cmd.items[1].scalar);
    uint64_t value = 1;  // OOP_ILLEGAL: not found
    if (dict == kPeerCodeGlobals && key == "SorrelKernel_tonel" && tonelDict_ != 0) {
      value = tonelDict_;
    } else if (dict == tonelDict_ && dict != 0 && key == "SrVantorTonelReader") {
      if (options_.tonel == 2) value = kTonelReaderNotAClass;
      if (options_.tonel >= 3) value = tonelReader_;
    }
    reply.out.oop(value);
    reply.out.oop(value == 1 ? 1 : kNil);
  });
  // TwkFetchUtf8Bytes: a two-byte String, and an 8-bit String with bytes
  // above 127, are answered from a UTF-8 copy, as the session process does.
  session.on(183, 5, [this](const PeerCommand &cmd, PeerReply &reply) {
    PeerObjectStore &st = session_.store();
    uint64_t source = cmd.items[0].scalar;
    const int64_t start = int64_t(cmd.items[1].scalar);
    const int64_t capacity = int64_t(cmd.items[2].scalar);
    PeerObject *o = st.find(source);
    std::string bytes =
        o == nullptr ? std::string() : std::string(o->bytes.begin(), o->bytes.end());
    if (o != nullptr && o->objClass == kPeerCodeUnicode16) {
      bytes = PeerUtf8OfTwoByte(o->bytes);
      source = st.addBytes(kPeerCodeString, bytes);
    } else if (o != nullptr && o->objClass == kPeerCodeString) {
      const std::string utf8 = PeerUtf8OfLatin1(bytes);
      if (utf8 != bytes) {
        source = st.addBytes(kPeerCodeString, utf8);
        bytes = utf8;
      }
    }
    reply.out.oop(source);
    // Example: 10 bytes, start 8, capacity 5 give from = 8 and n = min(5, 2) = 2. A start past the
    // end gives from = size and n = 0, and a negative capacity is clamped to 0.
    const int64_t from = std::min<int64_t>(start, int64_t(bytes.size()));
    const int64_t n = std::min<int64_t>(capacity, int64_t(bytes.size()) - from);
    reply.out.byteArray(
        std::string_view(bytes).substr(size_t(from), size_t(std::max<int64_t>(n, 0))));
  });
  // TwkCompileMethod.
  session.on(173, 8, [this](const PeerCommand &cmd, PeerReply &reply) {
    PeerCodeBehavior *b = nullptr;
    int side = 0;
    int32_t error = 0;
    uint64_t answer = kNil;
    if (!behaviorOf(cmd.items[1].scalar, &b, &side)) {
      // An unknown class is reported with 2010, but in the same CompileError packet as a real
      // compile error.
      error = 2010;
    } else {
      // A metaclass oop is already side 1. Otherwise a nonzero item 5 moves the compile to the
      // class side.
      side = side != 0 || cmd.items[5].asInt() != 0 ? 1 : 0;
      const std::string category = cmd.items[2].scalar == kNil ? std::string("as yet unclassified")
                                                               : text(cmd.items[2].scalar);
      log_.push_back("compile " + b->name + (side ? " class" : "") + " env " +
                     std::to_string(cmd.items[6].asInt()) + "/" +
                     std::to_string(cmd.items[7].asInt()) + " [" + category + "]");
      const PeerObject *src = session_.store().find(cmd.items[0].scalar);
      if (src != nullptr && src->objClass == kPeerCodeUnicode16) log_.push_back("unicode16 source");
      answer = compile(*b, side, text(cmd.items[0].scalar), category, &error);
    }
    if (error != 0) {
      PeerErrorRecord e;
      e.category = kCategory;
      e.number = error;
      e.reason = "CompileError";
      e.message = "undefined symbol  xyz";
      reply.out.errorPacket(e);
      return;
    }
    reply.out.oop(answer);
  });
  // Clears one side's methods of a known class and logs it. Unknown oops are ignored, and the
  // reply is a plain result either way. methodOwners_ keeps the removed oops, so methodOf then
  // answers null for them.
  session.on(125, 2, [this](const PeerCommand &cmd, PeerReply &reply) {
    PeerCodeBehavior *b = nullptr;
    int side = 0;
    if (behaviorOf(cmd.items[0].scalar, &b, &side)) {
      b->methods[side].clear();
      log_.push_back("removeAll " + b->name + (side ? " class" : "") + " env " +
                     std::to_string(cmd.items[1].asInt()));
    }
    reply.out.result();
  });
  // Records item 0 as a flag and logs its new state.
  session.on(126, 1, [this](const PeerCommand &cmd, PeerReply &reply) {
    protect_ = cmd.items[0].scalar != 0;
    log_.push_back(protect_ ? "protect" : "unprotect");
    reply.out.result();
  });
}

uint64_t PeerCodeModel::string(const std::string &value) {
  return session_.store().addBytes(kPeerCodeString, value);
}

uint64_t PeerCodeModel::symbol(const std::string &value) {
  return session_.store().addBytes(kPeerCodeSymbol, value);
}

// Unknown or non-byte objects read as empty. A two-byte string keeps only the low byte of each
// code unit and drops an odd last byte. Example: bytes 41 00 42 00 read as "AB".
std::string PeerCodeModel::text(uint64_t oop) const {
  const PeerObject *o = session_.store().find(oop);
  if (o == nullptr || !o->isBytes) return std::string();
  if (o->objClass == kPeerCodeUnicode16) {
    std::string out;
    for (size_t i = 0; i + 1 < o->bytes.size(); i += 2) out += char(o->bytes[i]);
    return out;
  }
  return std::string(o->bytes.begin(), o->bytes.end());
}

// The metaclass is made first, with Class class as its superclass, or nil for a trait. The class
// is then an instance of that metaclass, or of the trait class. The superclass is found by name,
// so it must have been added earlier, or it is nil. sides_ keeps indices rather than pointers
// because push_back may move behaviors_. That same move makes the returned reference invalid after
// the next addBehavior.
PeerCodeBehavior &PeerCodeModel::addBehavior(const std::string &name, const std::string &superName,
                                             bool trait) {
  PeerObjectStore &st = session_.store();
  PeerCodeBehavior b;
  b.name = name;
  b.superName = superName;
  b.trait = trait;
  PeerObject meta;
  meta.objClass = kPeerCodeMetaclass;
  meta.named = {{"superclass", trait ? kNil : kPeerCodeClassClass}};
  b.oop[1] = st.insert(std::move(meta));
  PeerCodeBehavior *parent = findBehavior(superName);
  PeerObject cls;
  cls.objClass = trait ? kTraitClass : b.oop[1];
  cls.named = {{"superclass", parent != nullptr ? parent->oop[0] : kNil}, {"name", string(name)}};
  b.oop[0] = st.insert(std::move(cls));
  behaviors_.push_back(std::move(b));
  sides_[behaviors_.back().oop[0]] = {behaviors_.size() - 1, 0};
  sides_[behaviors_.back().oop[1]] = {behaviors_.size() - 1, 1};
  return behaviors_.back();
}

// A selector already on that side keeps its method oop and only changes category and source. A new
// method gets a fresh method object. Its owner is recorded by index, which is computed from b's
// address, so b must be an element of behaviors_.
void PeerCodeModel::addMethod(PeerCodeBehavior &b, int side, const std::string &category,
                              const std::string &selector, const std::string &source) {
  PeerCodeMethod *old = findMethod(b, side, selector);
  if (old != nullptr) {
    old->category = category;
    old->source = source;
    if (options_.conversion) storeSourceInfo(*old);
    return;
  }
  PeerObject m;
  m.objClass = kPeerCodeMethodClass;
  PeerCodeMethod method{selector, category, source, session_.store().insert(std::move(m))};
  const size_t index = size_t(&b - behaviors_.data());
  methodOwners_[method.oop] = {index, side};
  if (options_.conversion) storeSourceInfo(method);
  b.methods[side].push_back(std::move(method));
}

// Sets the method object's named values, with debugInfo an Array of nil and the source. Each call
// makes new info objects.
void PeerCodeModel::storeSourceInfo(const PeerCodeMethod &m) {
  PeerObjectStore &st = session_.store();
  const uint64_t info = st.addPointers(kPeerCodeArray, {kNil, string(m.source)});
  st.find(m.oop)->named = {
      {"literals", kNil}, {"selector", symbol(m.selector)}, {"inClass", kNil}, {"debugInfo", info}};
}

// Builds Object, Animal and Dog (under Animal) and the trait TGreeting, then optional objects for
// big, huge and tonel, then the block and the organizer. Each behavior pointer is used before the
// next addBehavior, which may move behaviors_.
void PeerCodeModel::addFixture() {
  addBehavior("Object", "", false);
  PeerCodeBehavior *a = &addBehavior("Animal", "Object", false);
  addMethod(*a, 0, "accessing", "name", "name\n\t^name");
  addMethod(*a, 0, "printing", "printOn:", "printOn: aStream\n\taStream nextPutAll: name");
  // The source mixes CR and CRLF line ends.
  addMethod(*a, 0, "printing", "lineEnds", "lineEnds\r\t^'a'\r\n\t\t^'b'\r");
  // The source holds one Latin-1 byte above 127, so a UTF-8 fetch of it is converted.
  addMethod(*a, 0, "accessing", "cafe", "cafe\n\t^'caf\xE9'");
  addMethod(*a, 0, "layout", "layout", PeerCodeLayoutSource());
  addMethod(*a, 1, "instance creation", "new", "new\n\t^super new init");
  PeerCodeBehavior *d = &addBehavior("Dog", "Animal", false);
  addMethod(*d, 0, "printing", "printOn:", "printOn: aStream\n\taStream nextPutAll: 'dog'");
  PeerCodeBehavior *t = &addBehavior("TGreeting", "", true);
  addMethod(*t, 0, "greeting", "greet", "greet\n\t^'hi'");
  addMethod(*t, 1, "making", "make", "make\n\t^self new");
  if (options_.bigMethods > 0) {
    PeerCodeBehavior *big = &addBehavior("Big", "Object", false);
    // Example: big=3 adds m0, m1 and m2, each answering its index plus self base.
    for (int i = 0; i < options_.bigMethods; i++) {
      const std::string sel = "m" + std::to_string(i);
      addMethod(*big, 0, "generated", sel,
                sel + "\n\t\"a generated method\"\n\t^" + std::to_string(i) + " + self base");
    }
  }
  // Reuses the Big class made for big, if there is one.
  if (options_.hugeSource > 0) {
    PeerCodeBehavior *big = findBehavior("Big");
    if (big == nullptr) big = &addBehavior("Big", "Object", false);
    std::string src = "huge\n";
    while (src.size() < options_.hugeSource) src += "\t^self foo: 1 bar: 2; baz\n";
    addMethod(*big, 0, "generated", "huge", src);
  }
  PeerObjectStore &st = session_.store();
  // Each tonel level builds on the previous ones: a dictionary, then the non-class String, then a
  // reader class with its own metaclass.
  if (options_.tonel >= 1) {
    PeerObject dict;
    tonelDict_ = st.insert(std::move(dict));
  }
  if (options_.tonel >= 2) {
    PeerObject notAClass;
    notAClass.oop = kTonelReaderNotAClass;
    notAClass.objClass = kPeerCodeString;
    notAClass.isBytes = true;
    st.insert(std::move(notAClass));
  }
  if (options_.tonel >= 3) {
    PeerObject meta;
    meta.objClass = kPeerCodeMetaclass;
    meta.named = {{"superclass", kPeerCodeClassClass}};
    const uint64_t metaOop = st.insert(std::move(meta));
    PeerObject reader;
    reader.objClass = metaOop;
    reader.named = {{"superclass", kNil}};
    tonelReader_ = st.insert(std::move(reader));
  }
  PeerObject block;
  block.oop = kPeerCodeBlock;
  block.objClass = kBlockClass;
  st.insert(std::move(block));
  PeerObject blockMethod;
  blockMethod.oop = kBlockMethod;
  blockMethod.objClass = kPeerCodeMethodClass;
  st.insert(std::move(blockMethod));
  PeerObject organizer;
  organizer.objClass = kPeerCodeOrganizerClass;
  organizer_ = st.insert(std::move(organizer));
}

// A linear search that answers the first behavior of that name. No behavior has an empty name, so
// looking up "" answers null.
PeerCodeBehavior *PeerCodeModel::findBehavior(const std::string &name) {
  for (PeerCodeBehavior &b : behaviors_) {
    if (b.name == name) return &b;
  }
  return nullptr;
}

// Maps a class oop to side 0 and a metaclass oop to side 1.
bool PeerCodeModel::behaviorOf(uint64_t oop, PeerCodeBehavior **b, int *side) {
  auto it = sides_.find(oop);
  if (it == sides_.end()) return false;
  *b = &behaviors_[it->second.first];
  *side = it->second.second;
  return true;
}

// Sets *b and *side whenever the oop was ever recorded, but answers null if the method has since
// been removed from its list.
PeerCodeMethod *PeerCodeModel::methodOf(uint64_t oop, PeerCodeBehavior **b, int *side) {
  auto it = methodOwners_.find(oop);
  if (it == methodOwners_.end()) return nullptr;
  *b = &behaviors_[it->second.first];
  *side = it->second.second;
  for (PeerCodeMethod &m : (*b)->methods[*side]) {
    if (m.oop == oop) return &m;
  }
  return nullptr;
}

PeerCodeMethod *PeerCodeModel::findMethod(PeerCodeBehavior &b, int side,
                                          const std::string &selector) {
  for (PeerCodeMethod &m : b.methods[side]) {
    if (m.selector == selector) return &m;
  }
  return nullptr;
}

// Example: category: 'accessing', then method: Animal, then the source, then a line with %.
// Class-side methods say classmethod: instead.
std::string PeerCodeModel::fileOutMethod(const PeerCodeBehavior &b, int side,
                                         const PeerCodeMethod &m) const {
  return "category: '" + m.category + "'\n" + (side ? "classmethod: " : "method: ") + b.name +
         "\n" + m.source + "\n%\n";
}

// The selector of a unary or binary method is its first word. For a keyword method it is every
// keyword of the header line joined, so "at: i put: v" gives "at:put:". An empty first word, as
// with empty source or a leading space, fails with 1031, and so does "xyz" anywhere in the source.
// A success answers nil, or a warning String when the source mentions unusedTemp.
uint64_t PeerCodeModel::compile(PeerCodeBehavior &b, int side, const std::string &source,
                                const std::string &category, int32_t *errorNumber) {
  // The selector is the first word of the source (keywords joined).
  size_t end = source.find_first_of(" \t\r\n");
  std::string selector = source.substr(0, end);
  if (selector.empty() || source.find("xyz") != std::string::npos) {
    *errorNumber = 1031;
    return kNil;
  }
  if (selector.back() == ':') {
    // A keyword message: every keyword of the header line.
    std::string header = source.substr(0, source.find_first_of("\r\n"));
    selector.clear();
    size_t i = 0;
    while (i < header.size()) {
      size_t w = header.find_first_not_of(" \t", i);
      if (w == std::string::npos) break;
      size_t e = header.find_first_of(" \t", w);
      std::string word = header.substr(w, e == std::string::npos ? std::string::npos : e - w);
      if (!word.empty() && word.back() == ':') selector += word;
      i = e == std::string::npos ? header.size() : e;
    }
  }
  addMethod(b, side, category, selector, source);
  log_.push_back("source " + selector + " " + std::to_string(source.size()));
  if (source.find("unusedTemp") != std::string::npos) {
    return string("WARNING: unused temporary unusedTemp");
  }
  return kNil;
}

// The checks run in order and the first match answers. They cover the conversion refusals, the
// block, the deferred report, symbols, the organizer, the class lister, strings, Tonel and method
// objects, then classes. Anything left is error 2010.
uint64_t PeerCodeModel::answerPerform(uint64_t receiver, const std::string &sel,
                                      const std::vector<uint64_t> &args, int32_t *error) {
  PeerObjectStore &st = session_.store();
  auto arg = [&args](size_t i) { return i < args.size() ? args[i] : kNil; };
  PeerCodeBehavior *b = nullptr;
  int side = 0;
  const bool isBehavior = behaviorOf(receiver, &b, &side);
  // Selectors that _existingWithAll: counts as known unless noReportSelectors is set.
  static const char *const kReports[] = {"implementorsOfReport:",
                                         "sendersOfReport:",
                                         "traitImplementorsOfReport:",
                                         "literalsReport:",
                                         "stringsReport:ignoreCase:includeClassComments:",
                                         "traitStringsReport:ignoreCase:includeTraitComments:",
                                         "subclassesReport:includeOops:",
                                         "subhierarchyReport:includeOops:"};

  // In conversion mode these selectors are refused with 2010 for every receiver, before any other
  // check.
  if (options_.conversion &&
      (sel.rfind("_sourceString", 0) == 0 || sel == "includesCategory:" || sel == "isBehavior")) {
    *error = 2010;
    return kNil;
  }
  if (receiver == kPeerCodeBlock && sel == "method") return kBlockMethod;
  if (receiver == kPeerCodeBlock && sel == "_debugSourceForBlock") {
    return string(PeerCodeBlockSource());
  }
  if (receiver == kBlockMethod && sel == "homeMethod") {
    // Relies on the fixture's Dog >> printOn:, which nothing in this file removes from the
    // fixture.
    return findMethod(*findBehavior("Dog"), 0, "printOn:")->oop;
  }
  if (sel == "stringsReport:ignoreCase:includeClassComments:" && text(arg(0)) == "long" &&
      !options_.longReportMark.empty()) {
    *error = kAnswerLater;
    return kNil;
  }
  // A name is known if it is printOn:, printString, an allowed report selector or the selector of
  // any method on either side. A known name answers a new Symbol and any other name answers nil.
  if (receiver == kPeerCodeSymbol && sel == "_existingWithAll:") {
    const std::string name = text(arg(0));
    bool known = name == "printOn:" || name == "printString";
    for (const char *r : kReports) known = known || (!options_.noReportSelectors && name == r);
    for (PeerCodeBehavior &x : behaviors_) {
      for (int s = 0; s < 2; s++) {
        for (PeerCodeMethod &m : x.methods[s]) known = known || m.selector == name;
      }
    }
    return known ? symbol(name) : kNil;
  }
  // There is a single organizer object, so only the method-oop flag is reset.
  if (receiver == kPeerCodeOrganizerClass && sel == "newForEnvironment:") {
    // A fresh organizer: nothing asked of an earlier one carries over.
    methodOops_ = false;
    return organizer_;
  }
  if (receiver == organizer_) {
    // Both setters log their argument and answer the organizer for chaining.
    if (sel == "includeDeprecatedMethodsInReports:" || sel == "includeMethodOops:") {
      log_.push_back(sel + (arg(0) == kTrue ? "true" : "false"));
      if (sel == "includeMethodOops:") methodOops_ = arg(0) == kTrue;
      return receiver;
    }
    std::string what = text(arg(0));
    // Only selectors that contain "Oops" read their second argument as the oop flag.
    const bool oops = sel.find("Oops") != std::string::npos ? arg(1) == kTrue : false;
    std::string report;
    if (sel == "literalsReport:") {
      // A global arrives as its association: the report names its key.
      // A String or Symbol literal is shown in its source form.
      const PeerObject *a = st.find(arg(0));
      const bool assoc = a != nullptr && a->objClass == kPeerCodeAssociation;
      const bool str = a != nullptr && a->objClass == kPeerCodeString;
      const bool sym = a != nullptr && a->objClass == kPeerCodeSymbol;
      // Example: an association keyed Animal reports "literal Animal" and searches for "Animal".
      // The String dog reports "literal 'dog'". Any other object reports "literal object" and
      // searches for nothing, so no method matches.
      what = assoc ? text(a->namedValue("key")) : str || sym ? what : std::string();
      report = "literal " +
               (assoc ? what
                : str ? "'" + what + "'"
                : sym ? "#" + what
                      : std::string("object")) +
               "\n";
    }
    for (PeerCodeBehavior &x : behaviors_) {
      for (int s = 0; s < 2; s++) {
        for (PeerCodeMethod &m : x.methods[s]) {
          bool hit = false;
          if (sel == "implementorsOfReport:") hit = !x.trait && m.selector == what;
          if (sel == "traitImplementorsOfReport:") hit = x.trait && m.selector == what;
          // Matches any source that mentions the text, but not methods of that same selector.
          if (sel == "sendersOfReport:") {
            hit = m.selector != what && contains(m.source, what, false);
          }
          if (sel.rfind("stringsReport:", 0) == 0 || sel.rfind("traitStringsReport:", 0) == 0) {
            // The leading 't' of the selector picks traits rather than classes. The source must
            // hold a quote, and arg(1) true ignores case, so "DOG" then finds Dog >> printOn:.
            hit = (x.trait == (sel[0] == 't')) && contains(m.source, "'", false) &&
                  contains(m.source, what, arg(1) == kTrue);
          }
          if (sel == "literalsReport:") hit = !what.empty() && contains(m.source, what, false);
          if (hit) {
            // A report line reads, for example, "Animal class >> new", with " [oop]" added when
            // method oops were asked for.
            report += x.name + (s ? " class" : "") + " >> " + m.selector;
            if (methodOops_) report += " [" + std::to_string(m.oop) + "]";
            report += "\n";
          }
        }
      }
    }
    if (sel.rfind("sub", 0) == 0) {
      PeerCodeBehavior *root = nullptr;
      int rootSide = 0;
      // A root that is not a class answers nil, and any report text built above is dropped.
      if (!behaviorOf(arg(0), &root, &rootSide)) return kNil;
      // Children are found by superclass name and indented two spaces per level. subclassesReport
      // lists only direct subclasses. Example: the subhierarchy of Object gives "Animal\n  Dog\n".
      std::function<void(const std::string &, int)> walk = [&](const std::string &n, int depth) {
        for (PeerCodeBehavior &x : behaviors_) {
          if (x.superName != n) continue;
          report += std::string(size_t(depth) * 2, ' ') + x.name;
          if (oops) report += " [" + std::to_string(x.oop[0]) + "]";
          report += "\n";
          if (sel == "subhierarchyReport:includeOops:") walk(x.name, depth + 1);
        }
      };
      walk(root->name, 0);
    }
    return string(report);
  }
  if (sel == "_validateClass:") return receiver;
  if (receiver == kPeerCodeClassLister &&
      (sel == "_listClassesIn:matching:" || sel == "_listTraitsIn:matching:")) {
    if (arg(0) != kNil && arg(0) != kPeerCodeGlobals) return 0x0C;
    const std::string pattern = arg(1) == kNil ? std::string() : text(arg(1));
    std::string report;
    for (PeerCodeBehavior &x : behaviors_) {
      if (x.trait != (sel == "_listTraitsIn:matching:")) continue;
      // Only the part of the pattern before the first '*' is used, as a name prefix. "An*" matches
      // Animal, "*" matches every name, and "Do" also matches Dog.
      if (!pattern.empty() && x.name.find(pattern.substr(0, pattern.find('*'))) != 0) continue;
      report += x.name + "\n";
    }
    return string(report);
  }
  // Widens each byte into a code unit stored low byte first. An unknown argument gives an empty
  // string.
  if (receiver == kPeerCodeUnicode16 && sel == "withAll:") {
    PeerObject *o = st.find(arg(0));
    PeerObject u;
    u.objClass = kPeerCodeUnicode16;
    u.isBytes = true;
    if (o != nullptr) {
      for (uint8_t c : o->bytes) {
        u.bytes.push_back(c);
        u.bytes.push_back(0);
      }
    }
    return st.insert(std::move(u));
  }
  if (sel == "_decodeFromUtf8:") {
    std::string latin1;
    // Answers nil unless the receiver's text can become Latin-1. A true argument answers it as a
    // two-byte string.
    if (!utf8ToLatin1(text(receiver), &latin1)) return kNil;
    if (arg(0) == kTrue)
      return answerPerform(kPeerCodeUnicode16, "withAll:", {string(latin1)}, error);
    return string(latin1);
  }
  if (sel == "_asString") return receiver;
  // Traits answer false here and true to isTrait, but only on their instance side.
  if (sel == "isBehavior") return boolean(isBehavior && !b->trait);
  if (sel == "isTrait") return boolean(isBehavior && b->trait && side == 0);
  if (sel == "vantorReadTonelFile:" && receiver == tonelReader_) {
    log_.push_back("tonel file " + text(arg(0)));
    return kTrue;
  }
  // Example: "Dog class >> bark [ ^1 ]" compiles "bark\n ^1 " on Dog's class side, with category
  // tonel. A missing ">>", '[' or ']', or an unknown class name, fails with 1001.
  if (sel == "vantorCompileTonelMethod:envId:" && receiver == tonelReader_) {
    // "Name >> selector [ body ]" or "Name class >> selector [ body ]".
    const std::string src = text(arg(0));
    log_.push_back("tonel method " + std::to_string(src.size()) + " env " +
                   std::to_string(int64_t(arg(1)) >> 3));
    size_t arrow = src.find(">>");
    size_t open = src.find('[');
    size_t close = src.rfind(']');
    if (arrow == std::string::npos || open == std::string::npos || close == std::string::npos) {
      *error = 1001;
      return kNil;
    }
    std::string head = src.substr(0, arrow);
    const bool classSide = head.find(" class") != std::string::npos;
    std::string name = head.substr(0, head.find_first_of(" \t"));
    PeerCodeBehavior *target = findBehavior(name);
    if (target == nullptr) {
      *error = 1001;
      return kNil;
    }
    std::string selector = src.substr(arrow + 2, open - arrow - 2);
    selector.erase(0, selector.find_first_not_of(" \t\n"));
    // A selector of only whitespace is cleared, and compile then refuses it with 1031.
    selector.erase(selector.find_last_not_of(" \t\n") + 1);
    return compile(*target, classSide ? 1 : 0,
                   selector + "\n" + src.substr(open + 1, close - open - 1), "tonel", error);
  }

  PeerCodeMethod *method = nullptr;
  PeerCodeBehavior *owner = nullptr;
  int ownerSide = 0;
  // Receivers that are method objects. A selector not matched here falls through to the behavior
  // checks and ends in 2010.
  if ((method = methodOf(receiver, &owner, &ownerSide)) != nullptr) {
    if (sel == "_sourceStringWithFileName" || sel == "_sourceStringWithOrigin") {
      return string(method->source);
    }
    // Example: "a\nb" gives "1 a\n2 b". A source that ends in a newline gets a last line holding
    // only its number.
    if (sel == "_sourceStringWithLineNumbers" || sel == "_sourceStringWithLineNumbersWithOrigin") {
      std::string numbered;
      int line = 1;
      size_t from = 0;
      while (from <= method->source.size()) {
        size_t nl = method->source.find('\n', from);
        numbered += std::to_string(line++) + " " +
                    method->source.substr(
                        from, nl == std::string::npos ? std::string::npos : nl - from + 1);
        if (nl == std::string::npos) break;
        from = nl + 1;
      }
      return string(numbered);
    }
    if (sel == "inClass") return owner->oop[ownerSide];
    // The step listings: a heading that says what was asked, then the source.
    if (sel == "_sourceWithSteps:tabSize:") {
      return string(std::string(arg(0) == kTrue ? "steps" : "breaks") + " tab " +
                    std::to_string(int64_t(arg(1)) >> 3) + "\n" + method->source);
    }
    if (sel == "_sourceWithStepIps:") {
      return string("step ips tab " + std::to_string(int64_t(arg(0)) >> 3) + "\n" + method->source);
    }
  }
  // Any receiver that is neither handled above nor a class, metaclass or trait is refused with
  // 2010.
  if (!isBehavior) {
    *error = 2010;
    return kNil;
  }
  // Messages to a class, metaclass or trait.
  auto methodFor = [&](uint64_t selectorOop) { return findMethod(*b, side, text(selectorOop)); };
  if (sel == "isMeta") return boolean(side == 1);
  if (sel == "theNonMetaClass" || sel == "instanceTrait") return b->oop[0];
  if (sel == "classTrait") return b->oop[1];
  // A metaclass answers nil for its name.
  if (sel == "name") return side == 0 ? symbol(b->name) : kNil;
  if (sel == "describe") return string(b->name + (side ? " class" : ""));
  if (sel == "_vantorMethodAt:env:" || sel == "_vantorMethodAt:" ||
      sel == "compiledMethodAt:environmentId:usePackages:") {
    PeerCodeMethod *m = methodFor(arg(0));
    return m == nullptr ? kNil : m->oop;
  }
  // Walks the superclass chain by name on the receiver's side. It answers an Array of the selector
  // and the first class (or metaclass) that defines it. Example: Dog looking up name answers
  // {#name, Animal}.
  if (sel == "_vantorMethodLookup:env:usePackages:") {
    const std::string name = text(arg(0));
    for (PeerCodeBehavior *x = b; x != nullptr; x = findBehavior(x->superName)) {
      if (findMethod(*x, side, name) != nullptr) {
        return st.addPointers(kPeerCodeArray, {symbol(name), x->oop[side]});
      }
      if (x->superName.empty()) break;
    }
    return kNil;
  }
  if (sel == "categoryOfSelector:environmentId:" || sel == "_categoryOfSelector:") {
    PeerCodeMethod *m = methodFor(arg(0));
    return m == nullptr ? kNil : symbol(m->category);
  }
  if (sel == "_vantorSourceCodeAt:environmentId:") {
    PeerCodeMethod *m = methodFor(arg(0));
    return m == nullptr ? kNil : string(m->source);
  }
  if (sel == "includesSelector:environmentId:" || sel == "includesSelector:") {
    return boolean(methodFor(arg(0)) != nullptr);
  }
  if (sel == "includesCategory:") {
    const std::string cat = text(arg(0));
    bool found = false;
    for (PeerCodeMethod &m : b->methods[side]) found = found || m.category == cat;
    return boolean(found);
  }
  // The chain is listed from the root down, indented two spaces per level, with the environment
  // argument last. Example for Dog: "Object\n  Animal\n    Dog\nenv N\n".
  if (sel == "_superClassHierarchy:includeOops:") {
    std::vector<PeerCodeBehavior *> chain;
    for (PeerCodeBehavior *x = b; x != nullptr; x = findBehavior(x->superName)) {
      chain.insert(chain.begin(), x);
      if (x->superName.empty()) break;
    }
    std::string report;
    for (size_t i = 0; i < chain.size(); i++) {
      report += std::string(i * 2, ' ') + chain[i]->name;
      if (arg(1) == kTrue) report += " [" + std::to_string(chain[i]->oop[0]) + "]";
      report += "\n";
    }
    report += "env " + std::to_string(int64_t(arg(0)) >> 3) + "\n";
    return string(report);
  }
  // Answers one Array of alternating category Strings and Arrays of selector Strings, in the order
  // categories are first met. Animal's instance side gives accessing (name, cafe), printing
  // (printOn:, lineEnds) and layout (layout).
  if (sel == "_categoriesReportEnv:" || sel == "_categoriesReport") {
    std::vector<std::string> cats;
    for (PeerCodeMethod &m : b->methods[side]) {
      if (std::find(cats.begin(), cats.end(), m.category) == cats.end()) cats.push_back(m.category);
    }
    std::vector<uint64_t> pairs;
    for (const std::string &c : cats) {
      std::vector<uint64_t> sels;
      for (PeerCodeMethod &m : b->methods[side]) {
        if (m.category == c) sels.push_back(string(m.selector));
      }
      pairs.push_back(string(c));
      pairs.push_back(st.addPointers(kPeerCodeArray, sels));
    }
    return st.addPointers(kPeerCodeArray, pairs);
  }
  if (sel == "_selectorsReport:matching:primitivesOnly:includeDeprecated:") {
    const std::string pattern = arg(1) == kNil ? std::string() : text(arg(1));
    std::vector<uint64_t> sels;
    // When only primitives are asked for, the answer is an empty Array.
    if (arg(2) != kTrue) {
      for (PeerCodeMethod &m : b->methods[side]) {
        if (pattern.empty() || m.selector.find(pattern.substr(0, pattern.find('*'))) == 0) {
          sels.push_back(string(m.selector));
        }
      }
    }
    return st.addPointers(kPeerCodeArray, sels);
  }
  if (sel == "_vantorFileOutCategory:header:asUtf8:env:" ||
      sel == "_vantorFileoutMethod:header:asUtf8:env:" ||
      sel == "_vantorFileoutClass:asUtf8:env:") {
    // A whole-class file-out takes its header from arg(0) and covers both sides, after a
    // definition line. A category or method file-out takes its header from arg(1) and keeps the
    // receiver's side, matching arg(0) against category or selector.
    const bool whole = sel == "_vantorFileoutClass:asUtf8:env:";
    std::string out = text(whole ? arg(0) : arg(1));
    if (whole) out += "! Class definition of " + b->name + "\n";
    for (int s = whole ? 0 : side; s <= (whole ? 1 : side); s++) {
      for (PeerCodeMethod &m : b->methods[s]) {
        const bool take =
            whole || (sel.find("Category") != std::string::npos ? m.category == text(arg(0))
                                                                : m.selector == text(arg(0)));
        if (take) out += fileOutMethod(*b, s, m);
      }
    }
    // The client fetches the answer with the UTF-8 request when it asked
    // for UTF-8, which encodes it.
    return string(out);
  }
  if (sel == "compile:category:") {
    log_.push_back("trait compile " + b->name + (side ? " class" : ""));
    // The same compile path as request 173, but the error goes back to request 77's packet.
    return compile(*b, side, text(arg(0)), text(arg(1)), error);
  }
  // Clears only the receiver's side. Method oops stay in methodOwners_, as with request 125.
  if (sel == "removeAllMethods") {
    b->methods[side].clear();
    log_.push_back("removeAllMethods " + b->name + (side ? " class" : ""));
    return receiver;
  }
  *error = 2010;
  return kNil;
}

}  // namespace peer
