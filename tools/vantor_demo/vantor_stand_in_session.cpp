// The stand-in's answers to what vantor sends besides its executions of
// source texts.  The store holds the classes vantor creates instances of,
// the repository-state object and an exception class hierarchy, so that
// the object requests are answered from the store like any other.
#include "vantor_stand_in_session.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <string>

#include "demo_arithmetic.h"
#include "peer_object_requests.h"
#include "peer_vantor_space.h"
#include "vantor_stand_in_errors.h"
#include "vantor_stand_in_sessions.h"

namespace {

constexpr uint64_t kNil = 0x14;
constexpr uint64_t kTrue = 268;
constexpr uint64_t kFalse = 0x0C;
constexpr uint64_t kSystem = 76033;
constexpr uint64_t kArray = 66817;
constexpr uint64_t kString = 74753;
constexpr uint64_t kSymbol = 110849;
constexpr uint64_t kRepositoryState = 231937;
constexpr uint64_t kAbstractException = 130305;
// An exception class below AbstractException, and an unrelated class.
constexpr uint64_t kZeroDivide = 0x5a001;
constexpr uint64_t kPlainClass = 0x5a101;
constexpr uint64_t kMetaclass = 71425;
constexpr uint64_t kUnicode16 = 154369;

uint64_t smallInt(int64_t v) {
  return static_cast<uint64_t>(v) * 8 + 2;
}

bool isSmallInt(uint64_t oop, int64_t *v) {
  if ((oop & 7) != 2) return false;
  *v = static_cast<int64_t>(oop) >> 3;
  return true;
}

// A String of 7-bit bytes: the common source, not recorded.
bool plainSource(const peer::PeerObject &o) {
  return o.objClass == kString &&
         std::all_of(o.bytes.begin(), o.bytes.end(), [](uint8_t b) { return b < 128; });
}

// "<class> <bytes>" of the first 64 bytes, those outside 32..126 as \xNN.
std::string sourceShown(const peer::PeerObject &o) {
  std::string shown = std::to_string(o.objClass) + " ";
  for (size_t i = 0; i < o.bytes.size() && i < 64; ++i) {
    uint8_t b = o.bytes[i];
    if (b >= 32 && b <= 126) {
      shown += static_cast<char>(b);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", b);
      shown += hex;
    }
  }
  return shown;
}

peer::PeerObjectStore *gStore = nullptr;
// The Array the client handed to the session state (__sessionStateAt: 3).
uint64_t gRootHolder = 0;
int64_t gTransactionLevel = 1;
// Continuations asked for each stopped process; a process stopped by
// "error 6021" is released by the debugger twice more before it ends.
int gContinuations = 0;

void addClassAt(peer::PeerObjectStore &st, uint64_t oop, const std::string &name, uint64_t super,
                std::vector<std::string> ivs, bool bytes = false) {
  // A class of its own metaclass, as the instance-of and kind-of tokens
  // check.
  peer::PeerObject meta;
  meta.objClass = kMetaclass;
  peer::PeerObject c;
  c.oop = oop;
  c.objClass = st.insert(std::move(meta));
  c.bytesClass = bytes;
  c.named = {{"superclass", super}, {"name", st.addBytes(kString, name)}};
  c.instVarNames = std::move(ivs);
  st.insert(std::move(c));
}

// A value as the record shows it: SmallIntegers as numbers, byte objects
// quoted, anything else by its reference.
std::string shown(uint64_t oop) {
  int64_t v = 0;
  if (isSmallInt(oop, &v)) return std::to_string(v);
  const peer::PeerObject *o = gStore->find(oop);
  if (o != nullptr && o->isBytes) return "'" + std::string(o->bytes.begin(), o->bytes.end()) + "'";
  return "@" + std::to_string(oop);
}

void fail(peer::PeerReply &reply, int32_t number, const std::string &message,
          std::vector<uint64_t> args = {}) {
  peer::PeerErrorRecord err;
  err.category = 231169;
  err.number = number;
  err.args = std::move(args);
  err.reason = "anError";
  err.message = message;
  reply.out.errorPacket(err);
}

bool sameValue(uint64_t a, uint64_t b) {
  if (a == b) return true;
  const peer::PeerObject *x = gStore->find(a);
  const peer::PeerObject *y = gStore->find(b);
  return x != nullptr && y != nullptr && x->isBytes && y->isBytes && x->bytes == y->bytes;
}

// Set when another model answers the message sends this one does not know.
peer::PeerHandler gOtherSends;
// The object space's answers, for the sends that neither knows.
peer::PeerHandler gFallbackSends;

void perform(const peer::PeerCommand &cmd, peer::PeerReply &reply, VsRecord &rec) {
  const uint64_t receiver = cmd.items[0].scalar;
  const std::string selector = cmd.items[1].asText();
  const std::vector<uint64_t> &args = cmd.items[2].words;
  // Beside another model, the sends any object understands are its own.
  if (gOtherSends && (selector == "name" || selector == "=" || selector == "size" ||
                      selector == "copy" || selector == "between:and:")) {
    gOtherSends(cmd, reply);
    return;
  }
  std::string line = "perform " + selector;
  for (uint64_t a : args) line += " " + shown(a);
  rec.requests.push_back(line);
  int64_t a = 0, b = 0, c = 0;
  if (selector == "long" || (selector == "describe" && receiver == smallInt(77))) {
    // Sends that run until a break, as the execution "long" does.
    VsSessionExecution("long", reply);
  } else if (selector == "initialize" && rec.failInitialize) {
    fail(reply, 2010, "a MessageNotUnderstood occurred (error 2010)");
  } else if (selector == "__sessionStateAt:put:") {
    if (args.size() == 2 && args[0] == smallInt(3)) gRootHolder = args[1];
    reply.out.oop(receiver);
  } else if (selector == "size:" && args.size() == 1 && isSmallInt(args[0], &a) && a >= 0 &&
             gStore->find(receiver) != nullptr && !gStore->find(receiver)->isBytes) {
    gStore->find(receiver)->indexed.resize(size_t(a), kNil);
    reply.out.oop(receiver);
  } else if (selector == "initialize" || selector == "_cacheName:" || selector == "terminate9" ||
             selector == "transactionMode:" || selector == "unsafeTerminate") {
    reply.out.oop(kNil);
  } else if (selector == "transactionLevel") {
    reply.out.oop(smallInt(gTransactionLevel));
  } else if (selector == "=" && args.size() == 1) {
    reply.out.oop(sameValue(receiver, args[0]) ? kTrue : kFalse);
  } else if (selector == "size") {
    const peer::PeerObject *o = gStore->find(receiver);
    if (o == nullptr) return fail(reply, 2010, "a MessageNotUnderstood occurred (error 2010)");
    reply.out.oop(smallInt(o->indexedSize()));
  } else if (selector == "_matchesExpectedLegacyNumber:" && args.size() == 1) {
    const peer::PeerObject *o = gStore->find(receiver);
    reply.out.oop(o != nullptr && o->namedValue("legacyNumber") == args[0] ? kTrue : kFalse);
  } else if (selector == "_sourceWithErrors:fromString:tabSize:") {
    reply.out.oop(gStore->addBytes(kString, "x := xyz\n     ^1\n1: undefined symbol xyz\n"));
  } else if (selector == "copy") {
    reply.out.oop(gStore->addPointers(kArray, {}));
  } else if (selector == "stackDepth") {
    reply.out.oop(smallInt(10010));
  } else if (selector == "name") {
    reply.out.oop(gStore->addBytes(kString, "Object"));
  } else if (selector == "between:and:" && args.size() == 2 && isSmallInt(receiver, &a) &&
             isSmallInt(args[0], &b) && isSmallInt(args[1], &c)) {
    reply.out.oop(a >= b && a <= c ? kTrue : kFalse);
  } else if (selector == "_vantorPerform:withArgs:env:" && args.size() == 3) {
    const peer::PeerObject *array = gStore->find(args[1]);
    reply.out.oop(smallInt(array != nullptr ? array->indexedSize() : -1));
  } else if (gOtherSends) {
    rec.requests.pop_back();
    gOtherSends(cmd, reply);
  } else if (gFallbackSends) {
    rec.requests.pop_back();
    gFallbackSends(cmd, reply);
  } else {
    fail(reply, 2010, "a MessageNotUnderstood occurred (error 2010)");
  }
}

uint64_t gNextProcess = 0x4a101;
peer::PeerSession *gSession = nullptr;

void symDictAt(const peer::PeerCommand &cmd, peer::PeerReply &reply, VsRecord &rec,
               const peer::PeerHandler &other) {
  const peer::PeerObject *key = gStore->find(cmd.items[1].scalar);
  std::string name = key != nullptr ? std::string(key->bytes.begin(), key->bytes.end()) : "?";
  if (name != "StringConfiguration" && other) {
    other(cmd, reply);
    return;
  }
  rec.requests.push_back("symDictAt " + name);
  reply.out.oop(name == "StringConfiguration" ? rec.stringConfiguration : kNil);
  reply.out.oop(kNil);
}

}  // namespace

void VsAnswerSource(const std::string &source, peer::PeerReply &reply) {
  // The session commands' sources first (long executions, a closed
  // connection, the relogin action, the solo file name).
  if (VsSessionExecution(source, reply)) {
    return;
  }
  int64_t value = 0;
  peer::PeerErrorRecord chosen;
  if (VsErrorForSource(source, &chosen)) {
    // Every stopped execution has a process of its own, so that each one
    // takes a saved-stack slot of the client.
    chosen.context = gNextProcess;
    gNextProcess += 256;
    if (gStore != nullptr && chosen.number != 3004) {
      peer::PeerObject e;
      e.objClass = source.find(" plain") != std::string::npos ? kPlainClass : kZeroDivide;
      e.named = {{"legacyNumber", smallInt(chosen.number == 2026 ? 2010 : chosen.number)}};
      chosen.exceptionObj = gStore->insert(std::move(e));
    }
    if (chosen.number >= 1000 && chosen.number <= 1999 &&
        source.find(" details") != std::string::npos) {
      // A compile error as the compiler reports it: the error pairs, the
      // source and the class compiled for.
      chosen.args = {gStore->addPointers(kArray, {smallInt(chosen.number), smallInt(6)}),
                     gStore->addBytes(kString, source), kZeroDivide};
    }
    gContinuations = 0;
    reply.out.errorPacket(chosen);
    return;
  }
  if (source == "object\n" || source == "object") {
    // A fresh object of the session process, so that the client has a
    // reference to give up later.
    static uint64_t next = 0x200001;
    reply.out.oop(next);
    next += 8;
    return;
  }
  if (source.rfind("array", 0) == 0) {
    // "array <n>": an Array of the SmallIntegers 1 to n (3 when n is not
    // given).
    long n = source.size() > 5 ? std::strtol(source.c_str() + 5, nullptr, 10) : 3;
    std::vector<uint64_t> values;
    for (long i = 1; i <= n; ++i) values.push_back(smallInt(i));
    reply.out.oop(gStore->addPointers(kArray, values));
    return;
  }
  if (gSession != nullptr) {
    if (uint64_t named = peer::PeerVantorObjectForSource(*gSession, source); named != 0) {
      reply.out.oop(named);
      return;
    }
  }
  if (DemoEvaluate(source, &value)) {
    reply.out.oop(smallInt(value));
    return;
  }
  fail(reply, 2010, "a MessageNotUnderstood occurred (error 2010)");
}

std::string VsRootHolderReport() {
  const peer::PeerObject *holder = gStore != nullptr ? gStore->find(gRootHolder) : nullptr;
  if (holder == nullptr) return "";
  std::string line = std::to_string(holder->indexed.size()) + " slots";
  for (size_t i = 1; i < holder->indexed.size(); ++i) {
    if (holder->indexed[i] != kNil)
      line += ", " + std::to_string(i + 1) + ": " + shown(holder->indexed[i]);
  }
  return line;
}

void VsServeSession(peer::PeerSession &session, VsRecord &rec) {
  peer::PeerObjectStore &st = session.store();
  gStore = &st;
  addClassAt(st, kString, "String", kNil, {}, true);
  addClassAt(st, kSymbol, "Symbol", kString, {}, true);
  addClassAt(st, kArray, "Array", kNil, {});
  addClassAt(st, kAbstractException, "AbstractException", kNil, {"legacyNumber"});
  addClassAt(st, kZeroDivide, "ZeroDivide", kAbstractException, {"legacyNumber"});
  addClassAt(st, kPlainClass, "PlainClass", kNil, {});
  peer::PeerObject state;
  state.oop = kRepositoryState;
  state.objClass = kArray;
  state.indexed = {kFalse, kFalse};
  st.insert(std::move(state));
  gSession = &session;
  // The object requests and the other sends and look-ups are the object
  // space's (served before this).
  gFallbackSends = session.handlerFor(77);
  session.on(77, 5, [&rec](const peer::PeerCommand &cmd, peer::PeerReply &reply) {
    perform(cmd, reply, rec);
  });
  peer::PeerHandler spaceLookups = session.handlerFor(97);
  session.on(97, 2, [&rec, spaceLookups](const peer::PeerCommand &cmd, peer::PeerReply &reply) {
    symDictAt(cmd, reply, rec, spaceLookups);
  });
  // Names of the symbol list: their associations (key, value); other names
  // are the object space's.
  peer::PeerHandler otherNames = session.handlerFor(189);
  session.on(189, 2, [otherNames](const peer::PeerCommand &cmd, peer::PeerReply &reply) {
    static const std::pair<const char *, uint64_t> kNames[] = {
        {"true", kTrue},
        {"false", kFalse},
        {"nil", kNil},
        {"System", kSystem},
        {"String", kString},
        {"Array", kArray},
        {"Symbol", kSymbol},
        {"ZeroDivide", kZeroDivide},
        {"PlainClass", kPlainClass},
        {"AbstractException", kAbstractException}};
    const peer::PeerObject *text = gStore->find(cmd.items[0].scalar);
    const std::string name =
        text != nullptr ? std::string(text->bytes.begin(), text->bytes.end()) : "";
    for (const auto &[n, oop] : kNames) {
      if (name == n) {
        peer::PeerObject assoc;
        assoc.named = {{"key", cmd.items[0].scalar}, {"value", oop}};
        reply.out.oop(gStore->insert(std::move(assoc)));
        return;
      }
    }
    if (otherNames) {
      otherNames(cmd, reply);
      return;
    }
    reply.out.oop(kNil);
  });
  session.on(1, 1, [&rec](const peer::PeerCommand &, peer::PeerReply &reply) {
    rec.requests.push_back("abort");
    gTransactionLevel = 1;
    reply.out.result();
  });
  session.on(111, 0, [&rec](const peer::PeerCommand &, peer::PeerReply &reply) {
    rec.requests.push_back("begin");
    ++gTransactionLevel;
    reply.out.result();
  });
  session.on(8, 1, [&rec](const peer::PeerCommand &, peer::PeerReply &reply) {
    rec.requests.push_back("commit");
    if (gTransactionLevel > 1) --gTransactionLevel;
    reply.out.boolItem(1);
  });
  // Executions of a String object (RUN and its family, NBRUN).
  session.on(98, 5, [&rec](const peer::PeerCommand &cmd, peer::PeerReply &reply) {
    rec.executions.push_back(std::to_string(cmd.items[3].asInt()) + "/" +
                             std::to_string(cmd.items[4].asInt()));
    const peer::PeerObject *src = gStore->find(cmd.items[0].scalar);
    std::string source = src != nullptr ? std::string(src->bytes.begin(), src->bytes.end()) : "";
    if (src != nullptr && !plainSource(*src)) rec.sources.push_back(sourceShown(*src));
    if (src != nullptr && src->objClass == kUnicode16) {
      // Two bytes a character, low byte first: the characters below 256
      // are what the stand-in evaluates.
      std::string narrow;
      for (size_t i = 0; i < source.size(); i += 2) narrow += source[i];
      source = narrow;
    }
    VsAnswerSource(source, reply);
  });
  // RUNBLOCK's request: a block's source with its in-context object and
  // arguments (the store-then-execute form with arguments, nothing to
  // store).  The stand-in answers the sum of SmallInteger arguments and an
  // empty traversal buffer.
  session.on(172, 18, [&rec](const peer::PeerCommand &cmd, peer::PeerReply &reply) {
    const std::vector<uint64_t> &args = cmd.items[11].words;
    std::string text = cmd.items[7].asText();
    while (!text.empty() && text.back() == '\n') text.pop_back();
    rec.requests.push_back("runBlock " + text + " in " + shown(cmd.items[8].scalar) + " with " +
                           std::to_string(args.size()));
    int64_t sum = 0;
    for (uint64_t a : args) {
      int64_t v = 0;
      if (isSmallInt(a, &v)) sum += v;
    }
    reply.out.oop(smallInt(sum));
    reply.out.travBuf({}, 0, false);
  });
  // A stopped process continued: "error 6021" stops twice more with 6021,
  // then answers 42.
  session.on(127, 4, [&rec](const peer::PeerCommand &cmd, peer::PeerReply &reply) {
    rec.requests.push_back("continue");
    if (++gContinuations < 2) {
      peer::PeerErrorRecord err;
      err.category = 231169;
      err.number = 6021;
      err.context = cmd.items[0].scalar;
      err.reason = "anError";
      err.message = "the debugger released control";
      reply.out.errorPacket(err);
      return;
    }
    reply.out.oop(smallInt(42));
  });
}

void VsChainMessages(peer::PeerSession &session, VsRecord &rec) {
  gOtherSends = session.handlerFor(77);
  session.on(77, 5, [&rec](const peer::PeerCommand &cmd, peer::PeerReply &reply) {
    perform(cmd, reply, rec);
  });
  peer::PeerHandler otherLookups = session.handlerFor(97);
  session.on(97, 2, [&rec, otherLookups](const peer::PeerCommand &cmd, peer::PeerReply &reply) {
    symDictAt(cmd, reply, rec, otherLookups);
  });
}
