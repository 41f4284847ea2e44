// What the demos' stand-in session processes evaluate: request 13 (execute
// a source text) answers "<integer> <op> <integer>", op one of + - *, with
// the SmallInteger result; anything else with a MessageNotUnderstood error
// (2010), as the server answers Smalltalk it cannot run.
#ifndef TW_TOOLS_DEMO_ARITHMETIC_H
#define TW_TOOLS_DEMO_ARITHMETIC_H

#include <cstdint>
#include <cstdio>
#include <string>

#include "peer_session.h"

// Evaluates the whole of `text` as "<integer> <op> <integer>"; false for
// anything else.
inline bool DemoEvaluate(const std::string &text, int64_t *value) {
  long long a = 0, b = 0;
  char op = 0;
  int used = 0;
  if (sscanf(text.c_str(), " %lld %c %lld %n", &a, &op, &b, &used) != 3 ||
      used != static_cast<int>(text.size())) {
    return false;
  }
  switch (op) {
    case '+':
      *value = a + b;
      return true;
    case '-':
      *value = a - b;
      return true;
    case '*':
      *value = a * b;
      return true;
    default:
      return false;
  }
}

// Serves request 13 on `session`. With `quoteSource` the error message also
// names the text that could not be evaluated.
inline void DemoServeArithmetic(peer::PeerSession &session, bool quoteSource) {
  session.on(13, 7, [quoteSource](const peer::PeerCommand &cmd, peer::PeerReply &reply) {
    const std::string source = cmd.items.size() > 2 ? cmd.items[2].asText() : "";
    int64_t value = 0;
    if (DemoEvaluate(source, &value)) {
      reply.out.oop(static_cast<uint64_t>(value) * 8 + 2);  // a SmallInteger
      return;
    }
    peer::PeerErrorRecord err;
    err.category = 231169;
    err.number = 2010;
    err.context = 0x14;  // nil
    err.message = "a MessageNotUnderstood occurred (error 2010)";
    if (quoteSource) err.message += ", the stand-in cannot evaluate '" + source + "'";
    reply.out.errorPacket(err);
  });
}

#endif
