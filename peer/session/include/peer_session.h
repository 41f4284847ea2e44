// The stand-in peer playing a session process over a real connection: it
// reads each command of the client, records every packet exactly as it
// arrived, and answers with the reply the test scripted for the request code,
// delivered as the test asks (whole or in pieces, with signal and alignment
// bytes between packets, cut short, ended by a reset, interrupted by a call
// of a client action).
//
// Typical use, on the server's script thread:
//
//   peer::PeerSession session;
//   session.on(17, 1, [](const peer::PeerCommand &cmd, peer::PeerReply &r) {
//     r.out.oop(0x1234501);              // TwkFetchClass answers one OOP
//   });
//   peer::Server server(session.script());
//   ... the client connects to server.port() and calls ...
//   server.waitDone(5000);
//   session.commands()[0].bytes();       // exactly what the client sent
//
// Byte order: the first command of a connection arrives as the configuration
// says (swapped unless the test skips the login); a reply that calls
// announceOrder() switches both directions to the order in bit 0 of the flags
// it writes, from that point of the reply on.
#ifndef TW_PEER_SESSION_H
#define TW_PEER_SESSION_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "peer_codec.h"
#include "peer_object_store.h"
#include "peer_server.h"

namespace peer {

// What the client sent: one command with its argument items, or a break.
struct PeerCommand {
  PeerEventKind kind = PeerEventKind::command;  // command, hardBreak or softBreak
  uint16_t seq = 0;
  uint8_t code = 0;
  std::vector<PeerItem> items;
  // Its packets exactly as they arrived, alignment packets included.
  std::vector<PeerPacket> packets;

  // The packets' bytes, joined.
  std::vector<uint8_t> bytes() const;
};

// Requests that tests script replies to by name: the execution of a source
// text (the blocking and the non-blocking exports send the same request),
// the fetch of an object's bytes, and the perform of a selector.
inline constexpr uint8_t kPeerExecuteStrFromContext = 13;
inline constexpr uint8_t kPeerFetchBytes = 16;
inline constexpr uint8_t kPeerPerformNoDebug = 77;
// Requests a client answers a call of a client action with: the action's
// result, or the error it ended with.
inline constexpr uint8_t kPeerContinueFromUserAction = 115;
inline constexpr uint8_t kPeerSignalError = 101;
// The error number that asks the client to run a client action.
inline constexpr int32_t kPeerUserActionRequest = 2259;

enum class PeerEnding {
  keepOpen,  // go on reading commands
  close,     // orderly close (FIN)
  reset,     // RST: the bytes already sent are delivered first, then the reset
};

// How one reply travels. Defaults: whole, nothing in between, connection kept.
struct PeerDelivery {
  // Pieces of this many bytes with TCP_NODELAY and a pause between them (1:
  // one byte per segment). 0: as large as the socket takes.
  size_t segment = 0;
  int pauseUs = 200;
  // Bytes put between every two packets of the reply: signal bytes (12 to 19),
  // PAD_1 (10) and PAD_N packets (11, n, n - 2 zeros). Packets are found by
  // framing the scripted bytes; a reply that cannot be framed goes out as is.
  std::vector<uint8_t> between;
  // >= 0: the connection ends after this many bytes of the reply (counted on
  // the wire, the bytes in between included), or after the whole reply when
  // it is shorter; it ends by `ending`, a close when that is keepOpen.
  long long cutAt = -1;
  // What happens after the reply.
  PeerEnding ending = PeerEnding::keepOpen;
};

class PeerSession;

// A reply being scripted. Handlers write its packets with `out`; the calls
// below split it into parts that are delivered in order.
class PeerReply {
 public:
  // Writes what the client reads: its answer to a call of a client action.
  using Continuation = std::function<void(const PeerCommand &answer, PeerWriter &out)>;

  PeerWriter out;
  PeerDelivery delivery;
  // An OBJ_INFO in this reply is the 56-byte variant (needed only to find
  // packet boundaries for `delivery.between`).
  bool vylObjInfo = false;

  // Compresses chunks of more than 200 bytes from here on.
  void compress(bool on);

  // Writes the CanonINT `flags` of a login reply. Bit 0 set: the peer's byte
  // order differs from the client's. Every number written after it, and every
  // command read after it, travels in the order it announces.
  void announceOrder(uint32_t flags);

  // Sends what is written so far, then serves the client's requests (nested
  // calls made by the action) until it answers with request 115 or 101;
  // `then` may write what follows at once; what is written into `out` after
  // this call follows that.
  void awaitAnswer(Continuation then = {});
  // An error packet asking for a client action (number 2259, as scripted),
  // then awaitAnswer().
  void callAction(const PeerErrorRecord &request, Continuation then = {});

  // Sends what is written so far and waits for a break byte from the client
  // (at most timeoutMs; the session fails when something else arrives).
  void awaitBreak(int timeoutMs = 5000);
  // Sends what is written so far and sleeps.
  void pause(int ms);
  // Sends what is written so far, then runs step on the connection (start or
  // stop TLS); a step answering false ends the session with `what` as the
  // failure.
  void onConnection(std::function<bool(Conn &)> step, std::string what);

 private:
  friend class PeerSession;
  enum class PartKind { bytes, await, awaitBreak, pause, order, connection };
  struct Part {
    PartKind kind = PartKind::bytes;
    std::vector<uint8_t> bytes;
    Continuation then;
    int ms = 0;
    bool swapped = false;              // bytes: their order; order: the new order
    std::function<bool(Conn &)> step;  // connection
    std::string what;
  };

  explicit PeerReply(PeerWriteMode mode) : out(mode) {}
  void flush();

  std::vector<Part> parts_;
};

struct PeerSessionConfig {
  // The client's swap mode when a connection starts: true for a client that
  // has not logged in yet; false for tests that skip the login with a
  // little-endian peer.
  bool clientSwapped = true;
  // Compression of replies unless a handler says otherwise.
  bool fullCompression = false;
  // A command whose item count is not given ends when the client has sent
  // nothing for this long.
  int quietMs = 50;
  // Longest wait for a client: between commands it ends the session quietly,
  // inside a command or an awaited answer it is a failure.
  int readTimeoutMs = 10000;
  // Between commands, when not 0, this limit replaces readTimeoutMs; -1:
  // none (a session kept until the client or the peer ends it).
  int idleMs = 0;
  // Keeps what arrives for received(), commands() and packets(). Off for a
  // benchmark's peer: a log that grows by every byte the client sends would
  // cost the peer more with every request.
  bool record = true;
};

using PeerHandler = std::function<void(const PeerCommand &command, PeerReply &reply)>;

class PeerSession {
 public:
  explicit PeerSession(PeerSessionConfig config = {});

  // Scripts request `code`: the command carries `items` argument items (-1:
  // whatever arrives before the client pauses), and `handler` writes the
  // reply. Set before the client connects.
  void on(uint8_t code, int items, PeerHandler handler);
  // The handler scripted for code (empty when none), for a script that
  // answers some of its requests itself and hands the others on.
  PeerHandler handlerFor(uint8_t code) const;
  // Called for every break byte (the command's kind tells which); the reply
  // it writes goes out at once. Without one, breaks are only recorded.
  void onBreak(PeerHandler handler);

  PeerObjectStore &store() { return store_; }

  // Serves one connection until the client ends it, a reply ends it, the
  // client is silent for readTimeoutMs between commands, or a failure.
  void serve(Conn &conn);
  // serve() as a script for Server; the session must outlive the server.
  Server::Script script();

  // What was received, in order, over every connection served. Safe from
  // any thread.
  std::vector<PeerCommand> received() const;
  std::vector<PeerCommand> commands() const;  // without the breaks
  std::vector<PeerPacket> packets() const;    // every packet, in order
  // Empty when the client sent a well-formed stream and every request had a
  // script; otherwise why not ("; " between reasons).
  std::string failure() const;

 private:
  enum class Got { command, brk, idle, end };
  enum class Pumped { data, end, timeout };

  struct Entry {
    int items = -1;
    PeerHandler handler;
  };

  // A command being read: open once its command packet came; expected is
  // its scripted item count (-1: none).
  struct Reading {
    PeerCommand &cmd;
    bool awaitingAnswer;
    int idleMs;
    bool open = false;
    int expected = -1;
  };

  Got nextCommand(PeerCommand &cmd, bool awaitingAnswer, int idleMs);
  bool awaitClient(Reading &r, Got *got);
  bool takeEvent(Reading &r, PeerEvent &ev, Got *got);
  bool awaitBreak(int ms);
  bool awaitAnswer(const PeerReply::Part &part, PeerReply &reply, long long &sent);
  Pumped pump(int timeoutMs);
  int itemsFor(uint8_t code, bool awaitingAnswer) const;
  void finishCommand(PeerCommand &cmd, bool lastPacketIsNext);
  void record(const PeerCommand &cmd);
  bool dispatch(const PeerCommand &cmd);
  bool deliver(PeerReply &reply);
  bool sendBytes(const PeerReply::Part &part, bool noiseFirst, const PeerReply &reply,
                 long long &sent);
  void endConnection(PeerEnding how);
  void fail(const std::string &why);
  PeerWriteMode writeMode() const { return {swapped_, config_.fullCompression}; }

  PeerSessionConfig config_;
  std::map<uint8_t, Entry> handlers_;
  PeerHandler breakHandler_;
  PeerObjectStore store_;

  // Per connection.
  Conn *conn_ = nullptr;
  PeerReader reader_{PeerDecodeMode{}};
  bool swapped_ = true;
  bool ended_ = false;
  bool hasPending_ = false;
  PeerEvent pending_;                // an event read ahead: it begins the next command
  std::vector<PeerPacket> carried_;  // and its packet

  mutable std::mutex mutex_;
  std::vector<PeerCommand> log_;
  std::vector<PeerPacket> packets_;
  std::string failure_;
};

}  // namespace peer

#endif
