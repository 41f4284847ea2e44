// The peer of the benchmarks that call the library's exports after a real
// login: a launcher and a session process as tw_stand_in plays them (the
// session leaves TLS after the login); from the first request after the
// login on, a lean loop that keeps nothing of what arrives and answers from
// replies built once:
//
// - request 13 (execute) with the SmallInteger 7;
// - request 16 (fetch bytes) with the first n bytes of text-like data, n the
//   count asked for (at most 100 MB);
// - request 112 (perform, the thread-safe library's small call) with the
//   OOP 0x3a01;
// - request 36 (logout) with the result.
// - request 118 (store bytes) with the result; a store at index 2 (the
//   benchmark's untimed check) has its bytes compared with that data first,
//   and is answered with an error when they differ.
//
//   bench_stand_in --port-file F [--user U] [--password P] [--connections N]
//                  [--client ts]   (quiet logins of the thread-safe library)
//                  [--keep-tls 1]  (the session stays inside TLS; requests 13
//                                   and 36 are then answered by the session's
//                                   own reading, which records nothing)
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "bench_loopback.h"
#include "bench_measure.h"
#include "launcher_peer.h"
#include "launcher_stand_in.h"
#include "peer_login.h"
#include "peer_packet.h"
#include "peer_server.h"
#include "peer_session.h"
#include "peer_stand_in.h"

namespace {

constexpr uint64_t kSeven = 7 * 8 + 2;

const char kUsage[] =
    "usage: bench_stand_in [--port-file F] [--user U] [--password P] [--keep-tls 0|1]\n"
    "                      [--client ts] [--connections N]\n"
    "  The benchmarks' launcher and session process, recording nothing; serves N\n"
    "  logins (1000000 by default).\n";
constexpr uint64_t kPerformAnswer = 0x3a01;

std::vector<uint8_t> written(const std::function<void(peer::PeerWriter &)> &compose) {
  peer::PeerWriter w;
  compose(w);
  return w.take();
}

// Answers the benchmark's requests on fd until the client closes it.  It
// frames packets and keeps nothing: a byte array is counted chunk by chunk
// (and compared with data at once when it is checked), never assembled, so
// that the peer's cost of a 100 MB store is a copy, not several.
void serveLean(int fd, const std::vector<uint8_t> &data) {
  const std::vector<uint8_t> seven = written([](peer::PeerWriter &w) { w.oop(kSeven); });
  const std::vector<uint8_t> result = written([](peer::PeerWriter &w) { w.result(); });
  const std::vector<uint8_t> performed =
      written([](peer::PeerWriter &w) { w.oop(kPerformAnswer); });
  const std::vector<uint8_t> differ = written([](peer::PeerWriter &w) {
    peer::PeerErrorRecord err;
    err.category = 231169;
    err.number = 2010;
    err.context = 0x14;
    err.message = "the stored bytes differ from the benchmark's data";
    w.errorPacket(err);
  });
  std::map<uint64_t, std::vector<uint8_t>> fetches;  // by count, built once
  std::vector<uint8_t> buf(4 << 20);
  size_t from = 0, to = 0;
  int code = -1;
  std::vector<uint64_t> scalars;  // the request's items so far (0 for an array)
  uint64_t total = 0, have = 0;   // the byte array being counted
  bool inArray = false, same = true;
  auto answer = [&](const std::vector<uint8_t> &reply) {
    code = -1;
    return BenchWriteAll(fd, reply.data(), reply.size());
  };
  for (;;) {
    if (from > 0) {
      std::memmove(buf.data(), buf.data() + from, to - from);
      to -= from;
      from = 0;
    }
    const ssize_t n = read(fd, buf.data() + to, buf.size() - to);
    if (n <= 0) return;
    to += size_t(n);
    peer::PeerPacket pk;
    size_t length = 0;
    std::string why;
    peer::PeerStatus st;
    while ((st = peer::PeerDecodePacket(buf.data() + from, to - from, peer::PeerDecodeMode{}, pk,
                                        &length, &why)) == peer::PeerStatus::ok) {
      from += length;
      if (pk.kind == peer::PacketKind::command) {
        code = pk.code;
        scalars.clear();
        inArray = false;
        same = true;
        if (code == 36 && !answer(result)) return;  // the logout
        continue;
      }
      if (pk.kind != peer::PacketKind::argument || code < 0) continue;
      if (peer::PeerIsArrayKind(pk.arg)) {
        if (!inArray) {
          inArray = true;
          total = pk.total;
          have = 0;
        }
        const bool checked = code == 118 && scalars.size() == 3 && scalars[2] == 2;
        if (checked) {
          same = same && have + pk.body.size() <= data.size() &&
                 std::equal(pk.body.begin(), pk.body.end(), data.begin() + long(have));
        }
        have += pk.body.size();
        if (have < total) continue;
        inArray = false;
        scalars.push_back(0);
      } else {
        scalars.push_back(pk.scalar);
      }
      bool ok = true;
      if (code == 13 && scalars.size() == 7) {
        ok = answer(seven);
      } else if (code == 112 && scalars.size() == 5) {
        ok = answer(performed);
      } else if (code == 16 && scalars.size() == 3) {
        const size_t count = std::min<size_t>(scalars[2], data.size());
        auto it = fetches.find(count);
        if (it == fetches.end()) {
          it = fetches
                   .emplace(count, written([&](peer::PeerWriter &w) {
                              w.byteArray(std::span<const uint8_t>(data.data(), count));
                            }))
                   .first;
        }
        ok = answer(it->second);
      } else if (code == 118 && scalars.size() == 4) {
        ok = answer(same ? result : differ);
      } else if (code != 13 && code != 16 && code != 118 && code != 112) {
        fprintf(stderr, "bench_stand_in: no answer for request %d\n", code);
        return;
      }
      if (!ok) return;
    }
    if (st == peer::PeerStatus::malformed) {
      fprintf(stderr, "bench_stand_in: %s\n", why.c_str());
      return;
    }
  }
}

}  // namespace

int main(int argc, char **argv) {
  peer::PeerStandInOptions o;
  o.keepTls = false;
  o.connections = 1000000;
  const int status = peer::PeerStandInParse("bench_stand_in", kUsage, argc, argv, &o);
  if (status >= 0) return status;
  const std::vector<uint8_t> data = BenchTextLike(size_t{100} << 20);

  peer::PeerSessionConfig sc;
  sc.readTimeoutMs = 600000;
  sc.record = false;
  peer::PeerSession session(sc);
  // TLS ends with the login unless --keep-tls 1.
  const peer::PeerLoginConfig lc = peer::PeerStandInLogin(o);
  peer::PeerLogin login(session, lc);
  // The first request after the login hands the connection to the lean
  // loop: the session's own reading keeps every command's packets and
  // items, several copies of a 100 MB store.
  const bool keepTls = o.keepTls;
  auto answerThenLean = [&data, keepTls](uint64_t answer) {
    return [&data, keepTls, answer](const peer::PeerCommand &, peer::PeerReply &reply) {
      reply.out.oop(answer);
      // Inside TLS the lean loop, which reads the socket itself, cannot serve.
      if (keepTls) return;
      reply.onConnection(
          [&data](peer::Conn &conn) {
            serveLean(conn.fd(), data);
            return true;
          },
          "");
    };
  };
  session.on(13, 7, answerThenLean(kSeven));
  session.on(112, 5, answerThenLean(kPerformAnswer));
  const peer::Server::Script serve = login.script();
  peer::Server vell(
      [&serve](peer::Conn &conn) {
        conn.keepReceived(false);
        serve(conn);
      },
      o.connections);

  peer::Launcher launcher(peer::LauncherToPort(vell.port()));
  if (!o.portFile.empty() && !peer::LauncherWritePortFile(o.portFile, launcher.port())) return 1;
  vell.waitDone(3600000);
  return peer::PeerStandInEnd(login, session);
}
