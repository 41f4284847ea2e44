/*
 * Keeps a fixed table of request codes, each listing the argument kinds expected after the command
 * header and the kinds of the reply items. CatalogueServer registers one handler per row with a
 * peer session. Each handler checks the arriving command against its row and answers with values
 * scripted for that code. The scripted values and the recorded mismatches are shared between
 * script(), mismatches() and the handlers, so every access goes through mutex_. Scripts should be
 * in place before the client sends the request.
 */
#include "support/peer_catalogue.h"

namespace rpc_test {

using peer::ArgKind;

// Built once, on first use; C++ makes that initialisation thread-safe, and callers may keep
// references and row pointers for the life of the process.
const std::vector<PeerCatalogueRow> &PeerCatalogue() {
  static const std::vector<PeerCatalogueRow> rows = {
      // Execution.
      {13,
       {ArgKind::oop, ArgKind::i64, ArgKind::byteArray, ArgKind::oop, ArgKind::oop, ArgKind::int32,
        ArgKind::uint32},
       {ReplyItem::oop}},
      {98,
       {ArgKind::oop, ArgKind::oop, ArgKind::oop, ArgKind::int32, ArgKind::uint32},
       {ReplyItem::oop}},
      {185,
       {ArgKind::oop, ArgKind::oop, ArgKind::oop, ArgKind::i64, ArgKind::i64, ArgKind::int32,
        ArgKind::byteArray},
       {ReplyItem::byteArray}},
      {122,
       {ArgKind::i64, ArgKind::byteArray, ArgKind::oop, ArgKind::oop, ArgKind::uint32,
        ArgKind::int32, ArgKind::oop, ArgKind::int32, ArgKind::uint32, ArgKind::int32},
       {ReplyItem::oop, ReplyItem::objReports}},
      // A command header alone.
      {36, {}, {ReplyItem::result}},
      {53, {}, {ReplyItem::result}},
      {103, {}, {ReplyItem::result}},
      {110, {}, {ReplyItem::boolean}},
      {111, {}, {ReplyItem::result}},
      {131, {}, {ReplyItem::result}},
      {133, {}, {ReplyItem::int32}},
      {168, {}, {ReplyItem::result}},
      // Settings.
      {167, {ArgKind::int32}, {ReplyItem::int32}},
      {171, {ArgKind::int32}, {ReplyItem::int32}},
  };
  return rows;
}

// Linear scan over the table; the first row with the code wins, and an uncatalogued code gives
// nullptr.
const PeerCatalogueRow *PeerCatalogueFind(uint8_t code) {
  for (const PeerCatalogueRow &row : PeerCatalogue()) {
    if (row.code == code) return &row;
  }
  return nullptr;
}

CatalogueServer::CatalogueServer(peer::PeerSession &session) {
  for (const PeerCatalogueRow &row : PeerCatalogue()) {
    // The session is told how many items follow each header; the lambda captures this, so the
    // server must outlive the session's use of these handlers.
    session.on(row.code, static_cast<int>(row.sent.size()),
               [this](const peer::PeerCommand &cmd, peer::PeerReply &reply) { serve(cmd, reply); });
  }
}

void CatalogueServer::script(uint8_t code, std::vector<ScriptedItem> values) {
  std::lock_guard<std::mutex> lock(mutex_);
  values_[code] = std::move(values);
}

std::vector<std::string> CatalogueServer::mismatches() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return mismatches_;
}

void CatalogueServer::serve(const peer::PeerCommand &cmd, peer::PeerReply &reply) {
  // Never null here, because handlers are only registered for catalogued codes.
  const PeerCatalogueRow *row = PeerCatalogueFind(cmd.code);
  std::vector<ScriptedItem> values;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // operator[] inserts an empty script for an unscripted code. The script is copied, not
    // removed, so later requests with the same code get the same values.
    values = values_[cmd.code];
    // A wrong count is recorded, for example "request 98: 4 items"; the per-item check below then
    // compares only the shorter prefix.
    if (cmd.items.size() != row->sent.size()) {
      mismatches_.push_back("request " + std::to_string(cmd.code) + ": " +
                            std::to_string(cmd.items.size()) + " items");
    }
    for (size_t i = 0; i < cmd.items.size() && i < row->sent.size(); i++) {
      const ArgKind got = cmd.items[i].kind;
      // An empty array arriving where a byte array is expected counts as a match.
      const bool emptyArray = got == ArgKind::emptyArray && row->sent[i] == ArgKind::byteArray;
      if (got != row->sent[i] && !emptyArray) {
        mismatches_.push_back("request " + std::to_string(cmd.code) + " item " + std::to_string(i));
      }
    }
  }
  // Pads with default items (scalar 0, no bytes, status 0) and drops extras. For example, request
  // 122 scripted with one value answers its objReports item with empty bytes and status 0.
  values.resize(row->reply.size());
  for (size_t i = 0; i < row->reply.size(); i++) {
    const ScriptedItem &v = values[i];
    switch (row->reply[i]) {
      case ReplyItem::oop:
        reply.out.oop(v.scalar);
        break;
      case ReplyItem::boolean:
        // Only the low byte of scalar reaches the wire.
        reply.out.boolItem(static_cast<uint8_t>(v.scalar));
        break;
      case ReplyItem::int32:
        reply.out.int32(static_cast<int32_t>(v.scalar));
        break;
      case ReplyItem::byteArray:
        reply.out.byteArray(std::span<const uint8_t>(v.bytes));
        break;
      case ReplyItem::objReports:
        reply.out.travBuf(v.bytes, v.status, false);
        break;
      case ReplyItem::result:
        reply.out.result();
        break;
    }
  }
}

}  // namespace rpc_test
