// The stand-in launcher's listener and its side of one conversation.
#include "launcher_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fcntl.h>

#include <chrono>
#include <cstring>
#include <stdexcept>

namespace peer {

namespace {

constexpr int kStepMs = 10000;  // a client that does not go on within this is gone
constexpr size_t kRequestMax = 65536;

// Reads up to (and without) the terminator; false on end of stream, error,
// time-out or more than max bytes.
bool readUntil(Conn &conn, char terminator, size_t max, std::string *out) {
  out->clear();
  for (;;) {
    char c;
    if (conn.readSome(&c, 1, kStepMs) != 1) return false;
    if (c == terminator) return true;
    if (out->size() >= max) return false;
    out->push_back(c);
  }
}

bool contains(const std::string &text, const char *word) {
  return text.find(word) != std::string::npos;
}

// The body of the request's NRS: everything after its second "!" (the
// client escapes every "!" before the body).
std::string bodyOf(const std::string &request) {
  size_t first = request.find('!');
  if (first == std::string::npos) return request;
  for (size_t i = first + 1; i < request.size(); ++i) {
    if (request[i] == '^') {
      ++i;
    } else if (request[i] == '!') {
      return request.substr(i + 1);
    }
  }
  return "";
}

// A read that only timed out (the connection is still there).
bool waitedInVain(const Conn &conn, long n) {
  return n < 0 && conn.lastError() == "read timed out";
}

// Reads and throws away whatever arrives on the socket itself (under TLS too:
// a close-notify is not the client going) until the client closes or resets
// the connection, until limitMs have passed, or until the launcher is
// stopped.  "client left", "limit" or "stopped".
std::string waitForClientToGo(const Conn &conn, int limitMs, const std::atomic<bool> &stopping) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  while (std::chrono::steady_clock::now() < end) {
    if (stopping.load()) return "stopped";
    pollfd p{conn.fd(), POLLIN, 0};
    const int r = ::poll(&p, 1, 50);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) continue;
    char buf[4096];
    const ssize_t n = ::recv(conn.fd(), buf, sizeof buf, 0);
    if (n > 0 || (n < 0 && (errno == EINTR || errno == EAGAIN))) continue;
    return "client left";
  }
  return "limit";
}

// The first record of a server's handshake answer cut short: its header
// announces 128 bytes of a ServerHello and only the first 8 follow.
bool writeCutServerHello(Conn &conn) {
  const uint8_t cut[] = {0x16, 0x03, 0x03, 0x00, 0x80, 0x02, 0x00,
                         0x00, 0x7c, 0x03, 0x03, 0x5a, 0x5a};
  return conn.writeAll(cut, sizeof cut);
}

}  // namespace

bool LauncherSilenceFromWord(const std::string &word, LauncherSilence *out) {
  static const std::pair<const char *, LauncherSilence> kWords[] = {
      {"handshake", LauncherSilence::kBeforeHandshake},
      {"inside-handshake", LauncherSilence::kInsideHandshake},
      {"request", LauncherSilence::kAfterRequest},
      {"answer", LauncherSilence::kAfterAnswer},
      {"reply", LauncherSilence::kInsideReply},
  };
  for (const auto &[text, value] : kWords) {
    if (word == text) {
      *out = value;
      return true;
    }
  }
  return false;
}

std::string LauncherListing(const std::string &entries) {
  // The size counts its own digits: settle it by iterating.
  size_t total = entries.size() + 8;
  for (int i = 0; i < 4; ++i) {
    std::string head = "SIZE  " + std::to_string(total) + "  ";
    total = head.size() + entries.size();
  }
  return "SIZE  " + std::to_string(total) + "  " + entries;
}

std::string LauncherListingEntry(const std::string &name, uint8_t status, uint8_t kind,
                                 uint16_t port, int pid, uint64_t id) {
  std::string e;
  auto field = [&e](const std::string &text) {
    e += text;
    e.push_back('\0');
  };
  field(name);
  e.push_back(static_cast<char>(status));
  e.push_back(static_cast<char>(kind));
  field(std::to_string(port));
  field(std::to_string(pid));
  field(std::to_string(id));
  field("label one");
  field("label two");
  field("lbl3");
  for (int i = 1; i <= 6; ++i) field("string " + std::to_string(i) + " of " + name);
  return e;
}

LauncherAnswer LauncherDefaultAnswer(const std::string &request) {
  LauncherAnswer a;
  const std::string body = bodyOf(request);
  if (body.rfind("twlist -c ", 0) == 0) {
    a.replyInTls = true;
    a.reply = std::string("SUCCESS  1") + '\0';
  } else if (body.rfind("twlist", 0) == 0) {
    a.replyInTls = true;
    a.reply = LauncherListing("");
  } else if (body == "resolveHostId") {
    a.replyInTls = true;
    a.reply = std::string("SUCCESS  77") + '\0';
  } else {
    a.replyInTls = contains(request, "#fork");
    a.reply = std::string("SUCCESS  50001") + '\0';
  }
  return a;
}

Launcher::Launcher(LauncherConfig config) : config_(std::move(config)) {
  sockaddr_storage addr{};
  socklen_t len = 0;
  int family = AF_INET;
  auto *v4 = reinterpret_cast<sockaddr_in *>(&addr);
  auto *v6 = reinterpret_cast<sockaddr_in6 *>(&addr);
  if (inet_pton(AF_INET, config_.bindAddress.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(config_.port);
    len = sizeof *v4;
  } else if (inet_pton(AF_INET6, config_.bindAddress.c_str(), &v6->sin6_addr) == 1) {
    family = AF_INET6;
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(config_.port);
    len = sizeof *v6;
  } else {
    throw std::runtime_error("launcher: not a numeric address: " + config_.bindAddress);
  }
  listenFd_ = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listenFd_ < 0) throw std::runtime_error("launcher: socket failed");
  int one = 1;
  setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (::bind(listenFd_, reinterpret_cast<sockaddr *>(&addr), len) != 0 ||
      ::listen(listenFd_, 16) != 0) {
    ::close(listenFd_);
    throw std::runtime_error("launcher: bind/listen failed on " + config_.bindAddress + ": " +
                             std::strerror(errno));
  }
  getsockname(listenFd_, reinterpret_cast<sockaddr *>(&addr), &len);
  port_ = ntohs(family == AF_INET ? v4->sin_port : v6->sin6_port);
  if (pipe2(wakeFds_, O_CLOEXEC) != 0) {
    ::close(listenFd_);
    throw std::runtime_error("launcher: pipe failed");
  }
  thread_ = std::thread([this] { run(); });
}

Launcher::~Launcher() {
  stop();
  if (listenFd_ >= 0) ::close(listenFd_);
  for (int fd : wakeFds_) {
    if (fd >= 0) ::close(fd);
  }
}

void Launcher::stop() {
  if (!stopping_.exchange(true)) {
    char b = 1;
    [[maybe_unused]] ssize_t n = ::write(wakeFds_[1], &b, 1);
  }
  if (thread_.joinable()) thread_.join();
}

std::vector<LauncherRecord> Launcher::records() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return records_;
}

bool Launcher::waitServed(int n, int timeoutMs) const {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (served_.load() < n) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// One connection at a time, on this thread: a client makes its launcher
// calls one after another.
void Launcher::run() {
  // A TLS write to a client that has gone would raise SIGPIPE and end the
  // test process.  Blocked on this thread only.
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
  while (!stopping_.load()) {
    pollfd p[2] = {{listenFd_, POLLIN, 0}, {wakeFds_[0], POLLIN, 0}};
    if (::poll(p, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (p[1].revents != 0) return;
    int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // The answer byte, the close-notify and the reply are small writes in a
    // row: without this each waits for the client's delayed ACK.
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    Conn conn(fd);
    serve(conn);
    served_.fetch_add(1);
  }
}

void Launcher::serve(Conn &conn) {
  LauncherRecord rec;
  auto finish = [&](const char *failure) {
    if (failure != nullptr) rec.failure = failure;
    if (!config_.keepRecords) return;
    std::lock_guard<std::mutex> lock(mutex_);
    records_.push_back(rec);
  };
  if (!readUntil(conn, '\n', 1024, &rec.connectLine)) return finish("connect line");
  if (!conn.writeAll(config_.replyLine.data(), config_.replyLine.size(),
                     config_.replyLineSegment)) {
    return finish("reply line");
  }
  if (config_.closeAfterReplyLine) {
    conn.closeNow();
    return finish(nullptr);
  }
  const LauncherSilence silence = config_.silence;
  auto fallSilent = [&]() {
    rec.silence = waitForClientToGo(conn, config_.silenceLimitMs, stopping_);
    return finish(nullptr);
  };
  if (silence == LauncherSilence::kBeforeHandshake) return fallSilent();
  if (silence == LauncherSilence::kInsideHandshake) {
    // The client's hello first, so that the cut answer follows it.
    char hello[1];
    if (conn.readSome(hello, sizeof hello, kStepMs) != 1) return finish("client hello");
    if (!writeCutServerHello(conn)) return finish("server hello");
    return fallSilent();
  }
  if (config_.tls.mode != TlsMode::kNone && !conn.startTls(config_.tls)) {
    rec.failure = "TLS: " + conn.lastError();
    return finish(nullptr);
  }
  if (!readUntil(conn, '\0', kRequestMax, &rec.request)) return finish("request");
  size_t third = 0;
  for (int i = 0; i < 3 && third != std::string::npos; ++i) {
    third = rec.request.find(';', i == 0 ? 0 : third + 1);
  }
  const std::string nrs = third == std::string::npos ? rec.request : rec.request.substr(third + 1);
  LauncherAnswer a = config_.answer ? config_.answer(nrs) : LauncherDefaultAnswer(nrs);
  if (a.silent || silence == LauncherSilence::kAfterRequest) return fallSilent();
  if (!conn.writeAll(&a.answerByte, 1)) return finish("answer byte");
  if (silence == LauncherSilence::kAfterAnswer) return fallSilent();
  if (a.answerByte & 2) {
    std::string failure;
    rec.kerberosClient = LauncherAcceptKerberos(conn, a.kerberosLengthWord, &failure);
    if (rec.kerberosClient.empty()) {
      rec.failure = "kerberos: " + failure;
      return finish(nullptr);
    }
  }
  if (conn.tlsOn() && !a.replyInTls) conn.stopTls(true);
  if (silence == LauncherSilence::kInsideReply) {
    if (!conn.writeAll(a.reply.data(), a.reply.size() / 2)) return finish("reply");
    return fallSilent();
  }
  if (!conn.writeAll(a.reply.data(), a.reply.size(), a.segment, a.pauseUs)) {
    return finish("reply");
  }
  if (a.afterReply) {
    a.afterReply(conn);
  } else if (a.stayAfterReply) {
    char buf[1024];
    for (;;) {
      long n = conn.readSome(buf, sizeof buf, 100);
      if (stopping_.load()) break;
      if (n > 0) {
        if (!conn.writeAll(buf, static_cast<size_t>(n))) break;
      } else if (!waitedInVain(conn, n)) {
        break;
      }
    }
  } else {
    // Let the client read everything before the close.
    char buf[256];
    conn.readSome(buf, sizeof buf, 2000);
  }
  finish(nullptr);
}

}  // namespace peer
