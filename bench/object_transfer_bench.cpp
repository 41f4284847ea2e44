// Moving 100 MB of bytes and 1 M references through the object exports
// (TwkFetchBytes_, TwkStoreBytesInstanceOf, TwkFetchOops, TwkStoreOops)
// next to a raw socket that writes the same request bytes and reads the
// same reply bytes from the same peer, in one run.
//
// The peer runs in its own process and records nothing: a small loop over
// the stand-in peer's reader answers each request with a reply built once
// (text-like bytes).  Wall time; the two sides alternate and repeat; the
// table gives each side's median and spread and the ratio raw / library.
// The library's results and the raw replies are checked outside the timed
// part.  Built, never run by the test suite.
//
// Usage: object_transfer_bench [runs]   (default 5)
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

#include "bench_loopback.h"
#include "bench_measure.h"
#include "bench_placement.h"
#include "bench_peer_loop.h"
#include "peer_codec.h"
#include "rpc_session_table.h"
#include "twk_err_jump.h"
#include "twk_object.h"

namespace {

constexpr int64_t kBytes = int64_t{100} << 20;
constexpr int32_t kOops = 1000000;
constexpr OopType kObj = 0x1001;

struct Canned {
  int items;
  std::vector<uint8_t> reply;
};

std::map<uint8_t, Canned> cannedReplies() {
  std::map<uint8_t, Canned> out;
  peer::PeerWriter w;
  w.byteArray(BenchTextLike(size_t(kBytes)));
  out[16] = {3, w.take()};
  w.result();
  out[118] = {4, w.take()};
  w.oopArray(std::vector<uint64_t>(size_t(kOops), 0x12));
  out[26] = {3, w.take()};
  w.result();
  out[70] = {4, w.take()};
  return out;
}

// The peer's process: accepts the library's and the raw client's
// connections and answers every complete request until both close.
[[noreturn]] void servePeer(int listenFd) {
  const std::map<uint8_t, Canned> canned = cannedReplies();
  struct Request {
    int code = -1;
    int items = 0;
  };
  std::vector<Request> requests(2);
  BenchServeEvents(listenFd, requests.size(), true,
                   [&](size_t conn, int fd, const peer::PeerEvent &ev) {
                     Request &c = requests[conn];
                     if (ev.kind == peer::PeerEventKind::command) {
                       c.code = ev.code;
                       c.items = 0;
                     } else if (ev.kind == peer::PeerEventKind::item && c.code >= 0) {
                       const auto it = canned.find(uint8_t(c.code));
                       if (it == canned.end()) _exit(2);
                       if (++c.items == it->second.items) {
                         const std::vector<uint8_t> &reply = it->second.reply;
                         if (!BenchWriteAll(fd, reply.data(), reply.size())) _exit(3);
                         c.code = -1;
                       }
                     }
                   });
}

// One workload: the library's call, and for the raw client the request's
// bytes and the length of its reply.
struct Workload {
  const char *name;
  bool (*library)();
  std::vector<uint8_t> request;
  size_t replyLength;
};

std::vector<uint8_t> gBytes = BenchTextLike(size_t(kBytes));  // stored, and what fetches bring
std::vector<uint8_t> gFetched(static_cast<size_t>(kBytes));
std::vector<OopType> gFetchedOops(static_cast<size_t>(kOops));
std::vector<OopType> gOops(size_t(kOops), 0x1A);

bool noError() {
  TwkErrorSType err;
  return TwkErr(&err) == 0;
}

std::vector<Workload> workloads(const std::map<uint8_t, Canned> &canned) {
  peer::PeerWriter w;
  std::vector<Workload> out;
  w.command(1, 16);
  w.oop(kObj);
  w.i64(1);
  w.i64(kBytes);
  out.push_back({"fetch 100 MB of bytes",
                 [] { return TwkFetchBytes_(kObj, 1, gFetched.data(), kBytes) == kBytes; },
                 w.take(), canned.at(16).reply.size()});
  w.command(1, 118);
  w.oop(0x14);
  w.oop(kObj);
  w.i64(1);
  w.byteArray(gBytes);
  out.push_back({"store 100 MB of bytes",
                 [] {
                   TwkStoreBytesInstanceOf(0x14, kObj, 1, gBytes.data(), kBytes);
                   return noError();
                 },
                 w.take(), canned.at(118).reply.size()});
  w.command(1, 26);
  w.oop(kObj);
  w.i64(1);
  w.int32(kOops);
  out.push_back({"fetch 1 M references",
                 [] { return TwkFetchOops(kObj, 1, gFetchedOops.data(), kOops) == kOops; },
                 w.take(), canned.at(26).reply.size()});
  w.command(1, 70);
  w.oop(kObj);
  w.i64(1);
  w.boolItem(0);
  w.oopArray(std::vector<uint64_t>(gOops.begin(), gOops.end()));
  out.push_back({"store 1 M references",
                 [] {
                   TwkStoreOops(kObj, 1, gOops.data(), kOops);
                   return noError();
                 },
                 w.take(), canned.at(70).reply.size()});
  return out;
}

}  // namespace

int main(int argc, char **argv) {
  const int runs = BenchRuns(argc, argv, 5);
  TwkSupInitCallState();
  const std::map<uint8_t, Canned> canned = cannedReplies();
  const std::vector<Workload> all = workloads(canned);
  std::vector<BenchRow> rows;
  for (const BenchPlacement &p : BenchPlacements()) {
    if (!BenchPlace(p)) continue;
    int libFd = -1, rawFd = -1;
    const pid_t child = BenchForkPeer(servePeer, true, &libFd, &rawFd);
    if (child < 0 || TwkSupAttachConnectedSession(libFd, 0, 0) == 0) {
      fprintf(stderr, "no connection to the peer\n");
      BenchEndPeer(child, rawFd, false);
      return 1;
    }
    // Each placement's fetches must bring the data again.
    std::fill(gFetched.begin(), gFetched.end(), 0);
    std::fill(gFetchedOops.begin(), gFetchedOops.end(), 0);
    const size_t first = rows.size();
    for (const Workload &wl : all) {
      std::vector<uint8_t> sink(wl.replyLength);
      bool libOk = true, rawOk = true;
      BenchSide lib{[&] { libOk = libOk && wl.library(); }, [&] { return libOk; }};
      BenchSide raw{[&] { rawOk = rawOk && BenchRoundTrip(rawFd, wl.request, sink); },
                    [&] { return rawOk && sink == canned.at(wl.request[3]).reply; }};
      rows.push_back(BenchMeasure(BenchPlacedName(wl.name, p), runs, 1, lib, raw));
    }
    // What the fetches brought is what the peer sent.
    rows[first].ok = rows[first].ok && gFetched == gBytes;
    rows[first + 2].ok = rows[first + 2].ok && std::all_of(gFetchedOops.begin(), gFetchedOops.end(),
                                                           [](OopType o) { return o == 0x12; });
    TwkSupReleaseSession(TwkSupCurrentId());
    BenchEndPeer(child, rawFd, true);
  }
  printf("object exports against a raw socket writing the same requests, pinned\n");
  return BenchPrintTable(rows, runs) ? 0 : 1;
}
