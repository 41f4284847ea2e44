// The session-process side of what vantor sends after a login and around
// its executions: message sends, the symbol-dictionary lookup, transactions,
// executions of String objects, continuations of a stopped process, and the
// object requests answered from the stand-in's object store.
#ifndef TW_VANTOR_STAND_IN_SESSION_H
#define TW_VANTOR_STAND_IN_SESSION_H

#include <string>
#include <vector>

#include "peer_session.h"

struct VsRecord {
  // "flags/environment" of every execution.
  std::vector<std::string> executions;
  // Every executed source that is not a String of 7-bit bytes: its class
  // and its first 64 bytes, those outside 32..126 as \xNN.
  std::vector<std::string> sources;
  // Every message send, symbol lookup, transaction request and
  // continuation, in order: "perform <selector>[ <argument>...]",
  // "symDictAt <key>", "abort", "begin", "commit", "continue".
  std::vector<std::string> requests;
  // The object StringConfiguration answers (String unless told otherwise).
  uint64_t stringConfiguration = 74753;
  // "initialize" fails with error 2010.
  bool failInitialize = false;
};

// What an executed source answers: a SmallInteger for "<integer> <op>
// <integer>", a fresh object for "object", an error for "error <number>
// ...", error 2010 for anything else.
void VsAnswerSource(const std::string &source, peer::PeerReply &reply);

// The root holder the client handed to the session state, as it stands:
// "<size> slots" and ", <index>: <value>" for every slot after the first
// that is not nil; "" when there is none.
std::string VsRootHolderReport();

// Registers the object requests and the requests above with session.
// Scripts registered later replace these.
void VsServeSession(peer::PeerSession &session, VsRecord &record);

// After another model scripted message sends (77) and symbol-dictionary
// look-ups (97): the sends and keys above are answered here again, all
// others by that model.
void VsChainMessages(peer::PeerSession &session, VsRecord &record);

#endif
