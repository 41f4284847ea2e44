// The request catalogue as the stand-in session process knows it, written
// from the protocol's table alone: for each request the kinds of the items
// that follow its command header, and the items of its reply.  ServeCatalogue
// makes the peer read each request's items in that order, record them, and
// answer the reply items with scripted values.
#ifndef TW_TESTS_RPC_PEER_CATALOGUE_H
#define TW_TESTS_RPC_PEER_CATALOGUE_H

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "peer_session.h"

namespace rpc_test {

enum class ReplyItem { oop, boolean, int32, byteArray, objReports, result };

struct PeerCatalogueRow {
  uint8_t code;
  std::vector<peer::ArgKind> sent;
  std::vector<ReplyItem> reply;
};

// The rows of the requests the library sends so far.
const std::vector<PeerCatalogueRow> &PeerCatalogue();
const PeerCatalogueRow *PeerCatalogueFind(uint8_t code);

// Scripted values of one reply, one per reply item in order: scalar items
// take `scalar`, BYTE_ARRAY takes `bytes`, OBJ_REPORTS takes `bytes` (the
// reports, in the order the client expects) and `status`.
struct ScriptedItem {
  uint64_t scalar = 0;
  std::vector<uint8_t> bytes;
  uint32_t status = 0;
};

class CatalogueServer {
 public:
  // Registers every catalogued request with session.
  explicit CatalogueServer(peer::PeerSession &session);
  // The values of the next reply to code (replies without values answer
  // zeros and empty arrays).
  void script(uint8_t code, std::vector<ScriptedItem> values);
  // Requests whose items did not arrive with the catalogue's kinds.
  std::vector<std::string> mismatches() const;

 private:
  void serve(const peer::PeerCommand &cmd, peer::PeerReply &reply);

  mutable std::mutex mutex_;
  std::map<uint8_t, std::vector<ScriptedItem>> values_;
  std::vector<std::string> mismatches_;
};

}  // namespace rpc_test

#endif
