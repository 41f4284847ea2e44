/*
 * Builds a fixed in-memory object space for the session and answers the requests that inspect it.
 * fill populates the store and the shared gSpace tables: class names, globals with their
 * associations, _bytesPerWord answers, and objects whose information is refused.
 * PeerServeVantorSpace registers the object requests, calls fill, and then registers handlers for
 * object information, message sends, string reading, symbol lookups and global lookups, all of
 * which read gSpace. PeerVantorObjectForSource maps a source text to a global or to a fresh
 * object. PeerVantorRandomSpace first erases what earlier calls made and then builds a small
 * random object graph from input bytes.
 */
#include "peer_vantor_space.h"

#include <algorithm>
#include <map>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "peer_object_requests.h"
#include "peer_object_store.h"
#include "peer_two_byte_text.h"

namespace peer {

namespace {

constexpr uint64_t kNil = 0x14;
constexpr uint64_t kTrue = 0x10C;
constexpr uint64_t kFalse = 0x0C;
constexpr uint64_t kMetaclass = 71425;
constexpr uint64_t kArray = 66817;
constexpr uint64_t kString = 74753;
constexpr uint64_t kSymbol = 110849;
constexpr uint64_t kByteArray = 103425;
constexpr uint64_t kFloat = 135937;
constexpr uint64_t kSystem = 76033;
constexpr uint64_t kEnd = 276;
constexpr uint64_t kUtf8 = 209409;
constexpr uint64_t kUnicode16 = 154369;

// A SmallInteger keeps its value above a tag of 2 in the low three bits, so smallInt(5) is 5 << 3
// | 2 = 42. The handlers read such values back with an arithmetic right shift by 3.
uint64_t smallInt(int64_t v) {
  return (uint64_t(v) << 3) | 2;
}

// These tables hold facts that the stored objects do not carry. One global instance serves every
// handler, the fixed space and the random space.
struct Space {
  std::map<std::string, uint64_t> globals;     // the symbol list
  std::map<uint64_t, std::string> classNames;  // class -> name
  std::map<uint64_t, int64_t> bytesPerWord;    // class -> _bytesPerWord answer
  std::map<uint64_t, int32_t> infoErrors;      // object -> error of its information
  std::map<uint64_t, uint64_t> associations;   // global value -> association
  std::set<uint64_t> classes;                  // classes and metaclasses
  uint64_t selfPrinter = 0;                    // class answering itself to _vantorAsString
  // This is the object answered to myUserProfile.
  uint64_t profile = 0;
  // This is the Object class: the superclass of random classes and the class of associations and
  // of fresh objects.
  uint64_t objectClass = 0;
};

Space gSpace;

// Makes a class and its metaclass, records both as classes with names, and makes the class a
// global under its name. The oop returned by insert is the one recorded in the tables.
uint64_t addClass(PeerObjectStore &st, const std::string &name, uint64_t oop, uint64_t superclass,
                  const std::vector<std::string> &ivs) {
  std::vector<uint64_t> names;
  // The instance variable names are stored as Symbols in an Array under instVarNames, and they are
  // also kept as strings in the object's instVarNames, which the random space copies into named
  // slots.
  for (const std::string &iv : ivs) names.push_back(st.addBytes(kSymbol, iv));
  // Every class is the only instance of its metaclass, whose class is
  // Metaclass.
  PeerObject meta;
  meta.objClass = kMetaclass;
  const uint64_t metaOop = st.insert(meta);
  gSpace.classNames[metaOop] = name + " class";
  gSpace.classes.insert(metaOop);
  PeerObject c;
  c.oop = oop;
  c.objClass = metaOop;
  c.named = {{"superclass", superclass},
             {"format", kNil},
             {"methods", kNil},
             {"instVarNames", st.addPointers(kArray, names)},
             {"name", st.addBytes(kString, name)}};
  c.instVarNames = ivs;
  uint64_t r = st.insert(c);
  gSpace.classNames[r] = name;
  gSpace.classes.insert(r);
  // A later class with the same name replaces this global entry.
  gSpace.globals[name] = r;
  return r;
}

void global(const std::string &name, uint64_t oop) {
  gSpace.globals[name] = oop;
}

// Builds a byte object of any class from raw bytes, whereas addBytes is given text.
uint64_t bytesOf(PeerObjectStore &st, uint64_t cls, std::vector<uint8_t> bytes) {
  PeerObject o;
  o.objClass = cls;
  o.isBytes = true;
  o.bytes = std::move(bytes);
  return st.insert(o);
}

// Classes are made first because later objects use them as their class. Associations are made
// last, so that every global, the big ones included, gets one.
void fill(PeerObjectStore &st, bool big) {
  const uint64_t object = addClass(st, "Object", 72193, kNil, {});
  gSpace.objectClass = object;
  addClass(st, "Array", kArray, object, {});
  addClass(st, "String", kString, object, {});
  addClass(st, "Symbol", kSymbol, kString, {});
  addClass(st, "ByteArray", kByteArray, object, {});
  addClass(st, "Float", kFloat, object, {});
  addClass(st, "System", kSystem, object, {});
  addClass(st, "SmallInteger", 74241, object, {});
  addClass(st, "UndefinedObject", 76289, object, {});
  addClass(st, "Boolean", 68097, object, {});
  addClass(st, "Character", 68353, object, {});
  const uint64_t wordsBase = addClass(st, "WordsShown", 73729, object, {});
  const uint64_t point = addClass(st, "Point", 0, object, {"x", "y"});
  const uint64_t longNames =
      addClass(st, "Named", 0, object, {"aVeryLongInstanceVariableName", "b"});
  const uint64_t words4 = addClass(st, "Words4", 0, wordsBase, {});
  const uint64_t words8 = addClass(st, "Words8", 0, wordsBase, {});
  // Words4 and Words8 answer 4 and 8 to _bytesPerWord, and a class without an entry answers 1.
  gSpace.bytesPerWord[words4] = 4;
  gSpace.bytesPerWord[words8] = 8;
  const struct {
    const char *name;
    int64_t answer;
  } bad[] = {
      {"BadWord0", 0}, {"BadWordNeg", -1}, {"BadWord21", 21}, {"BadWordBig", int64_t(1) << 40}};
  for (const auto &b : bad) {
    uint64_t cls = addClass(st, b.name, 0, wordsBase, {});
    gSpace.bytesPerWord[cls] = b.answer;
    std::string var = b.name;
    var[0] = 'b';
    global(var, bytesOf(st, cls, {1, 2, 3, 4, 5, 6, 7}));
  }
  // Its instance, selfie, answers itself to _vantorAsString instead of answering a string.
  gSpace.selfPrinter = addClass(st, "SelfPrinter", 0, object, {});
  global("selfie", st.insert([] {
    PeerObject o;
    o.objClass = gSpace.selfPrinter;
    return o;
  }()));
  std::vector<std::string> many;
  // There are 2040 named variables, each holding its own position as a SmallInteger: v1 holds 1
  // and v2040 holds 2040.
  for (int i = 1; i <= 2040; i++) many.push_back("v" + std::to_string(i));
  const uint64_t wideClass = addClass(st, "Wide", 0, object, many);
  PeerObject wide;
  wide.objClass = wideClass;
  for (int i = 1; i <= 2040; i++) wide.named.push_back({many[size_t(i - 1)], smallInt(i)});
  global("wide", st.insert(wide));

  global("nil", kNil);
  global("true", kTrue);
  global("false", kFalse);
  global("nils10", st.addPointers(kArray, std::vector<uint64_t>(10, kNil)));
  global("arr10", [&] {
    std::vector<uint64_t> v;
    for (int i = 1; i <= 10; i++) v.push_back(smallInt(i * 11));
    return st.addPointers(kArray, v);
  }());
  global("arr20", [&] {
    std::vector<uint64_t> v;
    for (int i = 1; i <= 20; i++) v.push_back(smallInt(i));
    return st.addPointers(kArray, v);
  }());
  const uint64_t abc = st.addBytes(kString, "abc");
  global("abc", abc);
  // A Character is built as its code shifted left by 8 with 0x1C in the low byte, the form classOf
  // recognises; here the character is a.
  global("mixed", st.addPointers(kArray, {smallInt(42), (uint64_t('a') << 8) | 0x1C, abc, kNil,
                                          kNil, kNil, kTrue}));
  PeerObject p;
  p.objClass = point;
  p.named = {{"x", smallInt(3)}, {"y", smallInt(4)}};
  const uint64_t pt = st.insert(p);
  global("pt", pt);
  PeerObject n;
  n.objClass = longNames;
  n.named = {{"aVeryLongInstanceVariableName", pt}, {"b", abc}};
  global("named", st.insert(n));
  global("nested", st.addPointers(kArray, {pt, st.addPointers(kArray, {pt, smallInt(7)})}));
  global("str300", st.addBytes(kString, std::string(300, 'x')));
  // These 13 bytes include a newline and an embedded NUL, and passing the length keeps the text
  // from ending at the NUL.
  global("lines", st.addBytes(kString, std::string("one\ntwo\0three", 13)));
  global("sym", st.addBytes(kSymbol, "aSymbol"));
  // This text has bytes above 127, so request 183 reads it through a UTF-8 copy.
  global("latin", st.addBytes(kString, "caf\xe9 cr\xe8me"));
  std::vector<uint8_t> b45;
  for (int i = 0; i < 45; i++) b45.push_back(uint8_t(i * 7));
  global("bytes45", bytesOf(st, kByteArray, b45));
  // These 14 bytes are not a multiple of 4.
  global("w4", bytesOf(st, words4, {1, 0, 0, 0, 2, 0, 0, 0, 0xff, 0xff, 0xff, 0xff, 9, 8}));
  global("w8", bytesOf(st, words8, {1, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0}));
  // Objects whose information cannot be read, by the error they give.
  const struct {
    const char *name;
    int32_t error;
  } denied[] = {{"gone", 2101},
                {"unreadable", 2115},
                {"guarded", 2323},
                {"broken", 2010},
                {"lostSession", 4061}};
  for (const auto &d : denied) {
    uint64_t oop = st.addPointers(kArray, {});
    gSpace.infoErrors[oop] = d.error;
    global(d.name, oop);
  }
  // An object whose information fails with an error of another category.
  global("otherCategory", [&] {
    uint64_t oop = st.addPointers(kArray, {});
    // A negative number makes refuse report 2101 in the other category.
    gSpace.infoErrors[oop] = -2101;
    return oop;
  }());
  global("arr3000", st.addPointers(kArray, std::vector<uint64_t>(3000, smallInt(5))));
  PeerObject prof;
  prof.objClass = object;
  gSpace.profile = st.insert(prof);
  // Only a big space gets these large objects; bigString alone is 10 MiB.
  if (big) {
    std::vector<uint64_t> v;
    for (int i = 1; i <= 10000; i++) v.push_back(smallInt(i));
    global("big10k", st.addPointers(kArray, v));
    // Long enough that a display of it outlasts any delay of a keyboard
    // interrupt.
    global("endless", st.addPointers(kArray, std::vector<uint64_t>(200000, smallInt(1))));
    global("bigString", st.addBytes(kString, std::string(10 * 1024 * 1024, 'z')));
  }
  // Every global is reached through an association of the symbol list.
  for (const auto &g : gSpace.globals) {
    PeerObject a;
    a.objClass = object;
    a.named = {{"key", st.addBytes(kSymbol, g.first)}, {"value", g.second}};
    gSpace.associations[g.second] = st.insert(a);
  }
}

// A class with no recorded name gets Class followed by its number.
std::string classNameOf(uint64_t cls) {
  auto it = gSpace.classNames.find(cls);
  return it == gSpace.classNames.end() ? "Class" + std::to_string(cls) : it->second;
}

// Immediates are classified by their bits before the store is consulted: tag 2 is SmallInteger,
// then the nil, true and false constants, and a low byte of 0x1C is Character. An unknown
// reference gives kNil.
uint64_t classOf(PeerObjectStore &st, uint64_t oop) {
  if ((oop & 7) == 2) return 74241;
  if (oop == kNil) return 76289;
  if (oop == kTrue || oop == kFalse) return 68097;
  if ((oop & 0xFF) == 0x1C) return 68353;
  const PeerObject *o = st.find(oop);
  return o == nullptr ? kNil : o->objClass;
}

// Answers a message; false: the receiver does not understand it.
bool answer(PeerObjectStore &st, uint64_t receiver, const std::string &selector,
            const std::vector<uint64_t> &args, uint64_t *result) {
  PeerObject *o = st.find(receiver);
  const bool isClass = gSpace.classes.count(receiver) != 0;
  // The article is always a: describe on an Array instance gives "a Array", while a class gives
  // its bare name.
  if (selector == "describe" || selector == "_versionedName") {
    *result =
        st.addBytes(kString, isClass ? classNameOf(receiver)
                                     : "a" + std::string(" ") + classNameOf(classOf(st, receiver)));
  } else if (selector == "isVariable") {
    *result =
        receiver == kArray || receiver == kString || receiver == kSymbol || receiver == kByteArray
            ? kTrue
            : kFalse;
  } else if (selector == "_vantorMethodLookup:env:usePackages:") {
    *result = st.addPointers(kArray, {kNil, kNil});
  } else if (selector == "size") {
    *result = smallInt(o == nullptr ? 0 : o->indexedSize());
  } else if (selector == "_bytesPerWord") {
    auto it = gSpace.bytesPerWord.find(receiver);
    *result = smallInt(it == gSpace.bytesPerWord.end() ? 1 : it->second);
  } else if (selector == "_vantorAsString") {
    const uint64_t cls = classOf(st, receiver);
    // The order of these branches matters. SelfPrinter instances come first, then classes, then
    // Float byte objects, which answer their own bytes, and only then the article and class name.
    if (cls == gSpace.selfPrinter) {
      *result = receiver;
    } else if (isClass) {
      *result = st.addBytes(kString, classNameOf(receiver));
    } else if (o != nullptr && o->isBytes && cls == kFloat) {
      *result = st.addBytes(kString, std::string(o->bytes.begin(), o->bytes.end()));
    } else {
      std::string name = classNameOf(cls);
      *result = st.addBytes(
          kString, (std::string("AEIOU").find(name[0]) != std::string::npos ? "an " : "a ") + name);
    }
  } else if (selector == "_unsafeAt:") {
    // The index comes from a SmallInteger argument, and named values come before indexed ones.
    // With 2 named and 3 indexed values, index 3 is the first indexed value. An index out of
    // range, a byte object or an unknown receiver gives kEnd.
    const int64_t j = args.empty() ? 0 : int64_t(args[0]) >> 3;
    if (o == nullptr || o->isBytes || j < 1 || j > int64_t(o->named.size() + o->indexed.size())) {
      *result = kEnd;
    } else {
      *result = j <= int64_t(o->named.size())
                    ? o->named[size_t(j - 1)].second
                    : o->indexed[size_t(j - 1 - int64_t(o->named.size()))];
    }
  } else if (selector == "fromString:") {
    // A Float is kept as a byte object holding the text it was made from, and _vantorAsString
    // gives that text back.
    const PeerObject *text = args.empty() ? nullptr : st.find(args[0]);
    *result = st.addBytes(
        kFloat, text == nullptr ? "" : std::string(text->bytes.begin(), text->bytes.end()));
  } else if (selector == "isBehavior") {
    *result = isClass ? kTrue : kFalse;
  } else if (selector == "isTrait") {
    *result = kFalse;
  } else if (selector == "myUserProfile") {
    *result = gSpace.profile;
  } else if (selector == "asSymbol" && o != nullptr && o->isBytes) {
    *result = st.addBytes(kSymbol, std::string(o->bytes.begin(), o->bytes.end()));
  } else if (selector == "withAll:" && !args.empty() && st.find(args[0]) != nullptr) {
    const PeerObject *a = st.find(args[0]);
    *result = st.addBytes(receiver, std::string(a->bytes.begin(), a->bytes.end()));
  } else if (selector == "initialize" || selector == "_cacheName:") {
    *result = kNil;
  } else if (selector == "inTransaction") {
    *result = kTrue;
  } else if (selector == "transactionMode:") {
    *result = kNil;
  } else if (selector == "+" && !args.empty() && (receiver & 7) == 2 && (args[0] & 7) == 2) {
    *result = smallInt((int64_t(receiver) >> 3) + (int64_t(args[0]) >> 3));
  } else if (selector == "new:" && isClass && !args.empty()) {
    *result = st.addPointers(receiver, std::vector<uint64_t>(size_t(int64_t(args[0]) >> 3), kNil));
  } else {
    // Unknown selectors end up here, and so do known selectors whose guard fails, such as asSymbol
    // on a pointer object or withAll: with an unknown argument.
    return false;
  }
  return true;
}

// A negative number: the error of that number in another category than
// the client's.
void refuse(PeerReply &reply, int32_t number, uint64_t arg) {
  // The object concerned is the only argument, and the context is always nil.
  PeerErrorRecord err;
  err.category = number < 0 ? 233473 : 231169;
  err.number = number < 0 ? -number : number;
  err.context = kNil;
  err.args = {arg};
  err.message = "stand-in error " + std::to_string(number);
  reply.out.errorPacket(err);
}

}  // namespace

void PeerServeVantorSpace(PeerSession &session, bool big) {
  PeerServeObjectRequests(session);
  PeerObjectStore *st = &session.store();
  fill(*st, big);
  // Object information, with the errors of the objects that deny it (the
  // display asks without a buffer: no values follow the information).
  session.on(121, 5, [st](const PeerCommand &cmd, PeerReply &r) {
    const uint64_t oop = cmd.items[0].scalar;
    auto denied = gSpace.infoErrors.find(oop);
    PeerObject *o = st->find(oop);
    // The request is refused for objects listed in infoErrors, for unknown objects (with 2101),
    // and whenever item 2 is positive.
    if (denied != gSpace.infoErrors.end() || o == nullptr || int64_t(cmd.items[2].scalar) > 0) {
      refuse(r, denied == gSpace.infoErrors.end() ? 2101 : denied->second, oop);
      return;
    }
    PeerObjInfo info = o->info();
    // The bit of value 4 is set for objects with indexed values, and also for Array and String
    // instances even when they are empty.
    if (o->indexedSize() > 0 || o->objClass == kArray || o->objClass == kString) {
      info.flagBits |= 4;
    }
    r.out.objInfo(info);
  });
  session.on(77, 5, [st](const PeerCommand &cmd, PeerReply &r) {
    const uint64_t receiver = cmd.items[0].scalar;
    const std::string selector = cmd.items[1].asText();
    uint64_t result = kNil;
    // The first message (the login sends two) turns Nagle's delay off for
    // the connection: replies of several packets then never wait for the
    // client's delayed acknowledgement.
    r.delivery.segment = size_t(1) << 30;
    r.delivery.pauseUs = 0;
    // A message that answer does not handle is refused with 2010, and the receiver is the
    // argument.
    if (!answer(*st, receiver, selector, cmd.items[2].words, &result)) {
      refuse(r, 2010, receiver);
      return;
    }
    r.out.oop(result);
  });
  session.on(183, 5, [st](const PeerCommand &cmd, PeerReply &r) {
    uint64_t oop = cmd.items[0].scalar;
    PeerObject *o = st->find(oop);
    if (o == nullptr || !o->isBytes) {
      refuse(r, 2101, oop);
      return;
    }
    // A two-byte string, and 8-bit text with characters above 127, are read
    // from a UTF-8 copy (of class Utf8), which the reply names so that later
    // chunks come from it.
    const bool high =
        std::any_of(o->bytes.begin(), o->bytes.end(), [](uint8_t b) { return b > 127; });
    if (o->objClass == kUnicode16) {
      oop = st->addBytes(kUtf8, PeerUtf8OfTwoByte(o->bytes));
      o = st->find(oop);
    } else if (high && o->objClass != kUtf8) {
      oop = st->addBytes(
          kUtf8, PeerUtf8OfLatin1(std::string_view(reinterpret_cast<const char *>(o->bytes.data()),
                                                   o->bytes.size())));
      o = st->find(oop);
    }
    const int64_t start = int64_t(cmd.items[1].scalar);
    const int64_t capacity = int64_t(cmd.items[2].scalar);
    const int64_t size = int64_t(o->bytes.size());
    // The start is clamped to the range 0 to size, and the count to what remains. With size 10,
    // start 8 and capacity 5, only bytes 8 and 9 are sent.
    const int64_t from = std::min(std::max<int64_t>(start, 0), size);
    const int64_t n = std::max<int64_t>(0, std::min(capacity, size - from));
    r.out.oop(oop);
    r.out.byteArray(std::span<const uint8_t>(o->bytes.data() + from, size_t(n)));
    // One piece without Nagle's delay: a reply of several packets would
    // otherwise wait for the client's delayed acknowledgement.
    r.delivery.segment = size_t(1) << 30;
    r.delivery.pauseUs = 0;
  });
  session.on(179, 3, [st](const PeerCommand &cmd, PeerReply &r) {
    // The text of item 2 becomes a new String, and the other items are not read.
    r.out.oop(st->addBytes(kString, cmd.items[2].asText()));
  });
  // Symbol-keyed lookups: StringConfiguration in Globals is String.
  session.on(97, 2, [st](const PeerCommand &cmd, PeerReply &r) {
    const PeerObject *key = st->find(cmd.items[1].scalar);
    const std::string name =
        key == nullptr ? "" : std::string(key->bytes.begin(), key->bytes.end());
    if (name == "StringConfiguration") {
      r.out.oop(kString);
      r.out.oop(kNil);
    } else {
      // Any other name answers the reference 1 in both places.
      r.out.oop(1);
      r.out.oop(1);
    }
  });
  session.on(189, 2, [st](const PeerCommand &cmd, PeerReply &r) {
    const PeerObject *name = st->find(cmd.items[0].scalar);
    std::string text = name == nullptr ? "" : std::string(name->bytes.begin(), name->bytes.end());
    auto it = gSpace.globals.find(text);
    // An unknown name answers 1, and a known name answers the association that fill made for that
    // global's value.
    r.out.oop(it == gSpace.globals.end() ? 1 : gSpace.associations[it->second]);
  });
}

uint64_t PeerVantorObjectForSource(PeerSession &session, const std::string &source) {
  // Trailing newlines and spaces are trimmed but leading ones are not, so " pt" finds nothing.
  std::string name = source;
  while (!name.empty() && (name.back() == '\n' || name.back() == ' ')) name.pop_back();
  // The source object makes a new Object instance on every call instead of naming a global.
  if (name == "object") {
    PeerObject o;
    o.objClass = gSpace.objectClass;
    return session.store().insert(o);
  }
  auto it = gSpace.globals.find(name);
  return it == gSpace.globals.end() ? 0 : it->second;
}

}  // namespace peer

namespace peer {

namespace {

// Reads the input one byte at a time and gives 0 forever past the end, so any input, even an empty
// one, builds a space.
struct ByteSource {
  const uint8_t *p;
  size_t n;
  size_t at = 0;
  uint8_t next() { return at < n ? p[at++] : 0; }
  int64_t wide() {
    uint64_t v = 0;
    // Eight bytes are read high byte first: 01 followed by seven zeros gives 1 << 56.
    for (int i = 0; i < 8; i++) v = (v << 8) | next();
    return int64_t(v);
  }
};

// This records every class and object made by the last call, and the next call erases them.
std::vector<uint64_t> gRandomMade;
uint64_t gWatermark = 0;  // objects above it were made after the last reset

}  // namespace

// Draws a small object space from the bytes: 1 to 4 classes, then 1 to 8 objects of those classes
// or of kernel classes, then the values inside them. It answers the objects made.
std::vector<uint64_t> PeerVantorRandomSpace(PeerSession &session, const uint8_t *bytes,
                                            size_t size) {
  PeerObjectStore &st = session.store();
  // Everything made since the fixed space (random objects, the answers of
  // messages) goes, so that the store does not grow input after input.
  const uint64_t top = st.insert(PeerObject());
  if (gWatermark == 0) gWatermark = top;
  // References from the previous watermark up to the top are erased in steps of 256, together with
  // any class entries for them.
  for (uint64_t oop = gWatermark + 256; oop <= top; oop += 256) {
    st.erase(oop);
    gSpace.classNames.erase(oop);
    gSpace.classes.erase(oop);
  }
  gWatermark = top;  // what is below is gone or belongs to the fixed space
  // The objects the previous call recorded, and their table entries, are erased next, although
  // many are already gone.
  for (uint64_t oop : gRandomMade) {
    st.erase(oop);
    gSpace.infoErrors.erase(oop);
    gSpace.bytesPerWord.erase(oop);
    gSpace.classNames.erase(oop);
    gSpace.classes.erase(oop);
  }
  gRandomMade.clear();
  ByteSource in{bytes, size};
  auto made = [&](uint64_t oop) {
    gRandomMade.push_back(oop);
    return oop;
  };
  std::vector<uint64_t> classes;
  const int classCount = 1 + in.next() % 4;
  for (int c = 0; c < classCount; c++) {
    const uint8_t ivByte = in.next();
    // Rarely a class with more names than the display fetches (slow to make).
    const size_t ivs = ivByte == 0xFF && in.next() == 0xA5 ? 2040 : ivByte % 24;
    std::vector<std::string> names;
    for (size_t i = 0; i < ivs; i++) names.push_back("iv" + std::to_string(i));
    const uint64_t cls = addClass(st, "R" + std::to_string(c), 0, gSpace.objectClass, names);
    made(cls);
    // The metaclass and the names made with it stay: they are harmless.
    if (in.next() & 1) gSpace.bytesPerWord[cls] = in.wide();
    classes.push_back(cls);
  }
  static const uint64_t kKernel[] = {kArray, kString, kSymbol, kByteArray,
                                     kFloat, 73729,   80385,   209409};
  std::vector<uint64_t> objects;
  const int count = 1 + in.next() % 8;
  for (int k = 0; k < count; k++) {
    const uint8_t kind = in.next();
    const uint64_t cls =
        (kind & 0x80) ? kKernel[in.next() % 8] : classes[in.next() % classes.size()];
    PeerObject o;
    o.objClass = cls;
    // The kind byte mod 5 decides the object: 0 and 1 make pointer objects (1 may also be an NSC),
    // 2 and 3 make byte objects, and 4 makes an empty Array whose information is refused.
    switch (kind % 5) {
      case 0:
      case 1: {
        // Named slots copy the class's instVarNames, and a class that is not in the store gives
        // none.
        const PeerObject *c = st.find(cls);
        if (c != nullptr) {
          for (const std::string &iv : c->instVarNames) o.named.push_back({iv, kNil});
        }
        const size_t n = in.next() % 40;
        o.indexed.assign(n, kNil);
        o.isNsc = kind % 5 == 1 && (in.next() & 1);
        break;
      }
      case 2:
      case 3: {
        o.isBytes = true;
        // A byte object holds up to 255 × 64 = 16320 bytes.
        const size_t n = size_t(in.next()) * (1 + in.next() % 64);
        for (size_t i = 0; i < n; i++) o.bytes.push_back(in.next());
        break;
      }
      default: {
        static const int32_t kErrors[] = {2101, 2115, 2323, 2010, 2094};
        const uint64_t oop = made(st.addPointers(kArray, {}));
        gSpace.infoErrors[oop] = kErrors[in.next() % 5];
        objects.push_back(oop);
        // continue skips the shared insert below, because this object is already stored and
        // recorded.
        continue;
      }
    }
    objects.push_back(made(st.insert(o)));
  }
  // Values: SmallIntegers, Characters, specials and the objects themselves
  // (cycles included).
  for (uint64_t oop : objects) {
    PeerObject *o = st.find(oop);
    if (o == nullptr || o->isBytes) continue;
    auto value = [&]() -> uint64_t {
      const uint8_t v = in.next();
      switch (v % 6) {
        case 0:
          return kNil;
        case 1:
          // A signed byte is multiplied by 1000003, so 0x80 gives -128000384.
          return smallInt(int64_t(int8_t(in.next())) * 1000003);
        case 2:
          // Two input bytes form the code of a Character, in the low-byte form that classOf
          // recognises.
          return (uint64_t(in.next()) << 8 | in.next()) << 8 | 0x1C;
        case 3:
          return objects[in.next() % objects.size()];
        case 4:
          // The byte that chose this case also decides the Boolean: with bit 8 set it gives true.
          return v & 8 ? kTrue : kFalse;
        default:
          return uint64_t(in.wide()) | 1;  // any reference at all
      }
    };
    for (auto &nv : o->named) nv.second = value();
    for (uint64_t &e : o->indexed) e = value();
  }
  return objects;
}

}  // namespace peer
