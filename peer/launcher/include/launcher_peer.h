// The stand-in launcher: a TCP listener on a chosen address that speaks the
// launcher's side of the conversation.  Per connection it reads the connect
// line and answers its own line, runs the server side of TLS (anonymous or
// certificate), reads the request up to its NUL, answers the answer byte,
// runs the Kerberos frames when the answer byte asks for them, ends TLS
// unless the reply stays inside it, and writes the reply.  Every step can be
// made to misbehave by the answer that the script chooses for the request.
//
// Written from the protocol alone, apart from the client's code: it links
// OpenSSL and GSSAPI normally and reuses only the peer's own connection class.
#ifndef PEER_LAUNCHER_PEER_H
#define PEER_LAUNCHER_PEER_H

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "peer_server.h"

namespace peer {

// What the launcher does after it has read one request.
struct LauncherAnswer {
  uint8_t answerByte = 1;  // bit 0 set: accepted; bit 1 set: Kerberos frames follow
  // Kerberos misbehaviour: when >= 0, the first frame the launcher sends is
  // this length word alone (then the connection is closed).
  int64_t kerberosLengthWord = -1;
  bool replyInTls = false;      // a listing or a fork answer stays inside TLS
  std::string reply;            // the bytes written, usually ending with a NUL
  size_t segment = 0;           // > 0: written in pieces of this size
  int pauseUs = 2000;           // between pieces
  bool stayAfterReply = false;  // keep the connection and echo what arrives (a kept session)
  // Set: after the reply the connection is handed to this script (a session
  // process served over the launcher's connection); it replaces the echo.
  std::function<void(Conn &)> afterReply;
  bool silent = false;  // answer nothing after the request; wait for the client to go
};

// Where a launcher stops talking.  From there it reads and throws away what
// the client sends, answers nothing, and waits until the client goes (or the
// silence limit passes, so that a client that never gives up fails its test
// instead of hanging it).
enum class LauncherSilence {
  kNone,
  kBeforeHandshake,  // after the connect reply line: the client's hello goes unanswered
  kInsideHandshake,  // the first record of the server's answer is cut short
  kAfterRequest,     // TLS is up and the request read: no answer byte
  kAfterAnswer,      // the answer byte sent, and then no close-notify
  kInsideReply,      // the first half of the reply sent (in TLS or in the clear)
};

// The option word of each place (--silent-at): "handshake", "inside-handshake",
// "request", "answer", "reply"; false for another word.
bool LauncherSilenceFromWord(const std::string &word, LauncherSilence *out);

// One served connection, as the launcher saw it.
struct LauncherRecord {
  std::string connectLine;     // up to and without the newline
  std::string request;         // up to and without the NUL
  std::string kerberosClient;  // the client principal a Kerberos exchange proved
  std::string failure;         // the step that failed, empty when none
  // How a silence ended: "client left", "limit" when the client was still
  // there at the silence limit, or "stopped" when the launcher was stopped
  // first; empty without a silence.
  std::string silence;
};

struct LauncherConfig {
  std::string bindAddress = "127.0.0.1";  // a numeric IPv4 or IPv6 address
  uint16_t port = 0;                      // 0: chosen by the kernel
  // The connect reply line, written as it stands ("Anon=Ready\n").
  std::string replyLine = "Anon=Ready\n";
  size_t replyLineSegment = 0;       // > 0: written in pieces of this size
  bool closeAfterReplyLine = false;  // an orderly close right after the reply line
  bool keepRecords = true;           // false: nothing is recorded (benchmarks)
  // TLS after the connect exchange; kNone: the launcher never starts TLS
  // (it then reads the request in the clear).
  TlsConfig tls;
  // Chooses the answer to a request (the NRS text after "37000;1;...;").
  // Unset: LauncherDefaultAnswer.
  std::function<LauncherAnswer(const std::string &request)> answer;
  // Every connection falls silent here (an answer's own `silent` works as
  // kAfterRequest for its request alone).
  LauncherSilence silence = LauncherSilence::kNone;
  int silenceLimitMs = 60000;

  LauncherConfig() { tls.mode = TlsMode::kAnonymous; }
};

// "SUCCESS  <port>" for a task; listings ("twlist ...") answer an empty
// listing in TLS; "resolveHostId" answers 77 in TLS; a fork answers in TLS.
LauncherAnswer LauncherDefaultAnswer(const std::string &request);
// "SIZE  <n>  " followed by the entries, n counting the whole text.
std::string LauncherListing(const std::string &entries);
// One entry of a listing: name, status and kind bytes with the port, process
// id, id, three labels and six strings, each field ending with a NUL.
std::string LauncherListingEntry(const std::string &name, uint8_t status, uint8_t kind,
                                 uint16_t port, int pid, uint64_t id);

class Launcher {
 public:
  explicit Launcher(LauncherConfig config);  // listens at once; throws on failure
  ~Launcher();
  Launcher(const Launcher &) = delete;
  Launcher &operator=(const Launcher &) = delete;

  uint16_t port() const { return port_; }
  std::vector<LauncherRecord> records() const;
  // Waits until n connections have been served completely.
  bool waitServed(int n, int timeoutMs) const;
  // The connections served completely so far.
  int served() const { return served_.load(); }
  void stop();

 private:
  void run();
  void serve(Conn &conn);

  LauncherConfig config_;
  int listenFd_ = -1;
  int wakeFds_[2] = {-1, -1};
  uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> served_{0};
  mutable std::mutex mutex_;
  std::vector<LauncherRecord> records_;
  std::thread thread_;
};

// Server half of the Kerberos frames over conn: reads the client's framed
// tokens, accepts them with the keytab of the process (KRB5_KTNAME) and
// answers framed tokens (length 0 when there is none) until the context is
// complete.  Answers the client principal, or "" with why in *failure.
std::string LauncherAcceptKerberos(Conn &conn, int64_t lengthWord, std::string *failure);

}  // namespace peer

#endif
