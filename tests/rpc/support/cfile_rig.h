// A session attached to the stand-in session process, with a client file
// map, on which tests run the client file actions the way a session process
// calls them: each run is one request 13 whose reply calls the action
// (error 2259) and reads its answer (request 115 or 101).
//
// Objects the action's arguments need are made in the peer's store on the
// peer's own thread; the store is copied after the answer, so that the test
// reads it without touching what that thread owns.
#ifndef TW_TESTS_RPC_CFILE_RIG_H
#define TW_TESTS_RPC_CFILE_RIG_H

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "peer_object_store.h"
#include "support/rpc_peer_rig.h"
#include "twk_oop_type.h"

namespace rpc_test {

// One argument: a reference as it is, or an object made in the store.
struct CfArg {
  enum Kind { ref, bytes, pointers } kind = ref;
  uint64_t oop = OOP_NIL;
  uint64_t objClass = 0;
  std::string data;
  std::vector<uint64_t> oops;
};
CfArg CfRef(uint64_t oop);
CfArg CfInt(int64_t value);            // a SmallInteger
CfArg CfStr(const std::string &text);  // a String
CfArg CfBytes(uint64_t objClass, const std::string &bytes);
CfArg CfArray(const std::vector<uint64_t> &oops);  // an Array
uint64_t CfSmall(int64_t value);
uint64_t CfChar(int c);

struct CfAnswer {
  uint8_t code = 0;     // 115 result, 101 error
  uint64_t result = 0;  // of 115
  int number = 0;       // of 101
  std::vector<uint64_t> errorArgs;
  std::vector<uint64_t> argOops;  // the arguments as the action got them
  uint64_t outer = 0;             // what the request-13 call itself answered
  peer::PeerObjectStore store;    // after the answer
  // The bytes of an object of the store ("" when there is none).
  std::string bytesOf(uint64_t oop) const;
  std::string resultText() const { return bytesOf(result); }
  // The bytes of the Strings of an Array result.
  std::vector<std::string> resultTexts() const;
};

class CfRig {
 public:
  CfRig();
  ~CfRig();
  // Runs the action; its answer.  answered: the request must end with its
  // result (false when the action's session is expected to end).
  CfAnswer run(const std::string &action, const std::vector<CfArg> &args, bool answered = true);
  // Runs it and expects a result (request 115): the result.
  uint64_t call(const std::string &action, const std::vector<CfArg> &args);
  PeerRig rig;
  // Non-zero: stores of bytes (request 118) fail with this fatal error.
  std::atomic<int> fatalStore{0};

 private:
  std::mutex lock_;                        // the action and its arguments
  std::mutex answerLock_;                  // the answer
  std::map<std::string, uint64_t> names_;  // action name objects in the store
  std::string action_;
  std::vector<CfArg> args_;
  CfAnswer answer_;
};

}  // namespace rpc_test

#endif
