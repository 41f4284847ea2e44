// Reading and writing a 100 MB client file through the client file actions
// (TwfWrite and TwfRead called by the session process, 4,096 bytes per
// call) next to plain stdio on the same file, and next to the same 4,096-byte
// round trips over a raw socket with the same peer, in one run.
//
// The peer runs in its own process and records nothing: a small loop over
// the stand-in peer's reader plays the session process.  Request 13 starts a
// run of action calls (error 2259), each answered by the client with request
// 115; the action's own requests (the source's size and bytes for a write,
// the store of the bytes read) are answered from canned replies.  The three
// sides alternate, each workload is repeated, and the median ratios are
// printed.  Built, never run by the test suite.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_loopback.h"
#include "bench_peer_loop.h"
#include "peer_codec.h"
#include "rpc_cfile.h"
#include "rpc_session_table.h"
#include "rpc_user_action.h"
#include "twk_err_jump.h"
#include "twk_execute.h"

namespace {

constexpr int64_t kFileBytes = int64_t{100} << 20;
constexpr int64_t kChunk = 4096;
constexpr int64_t kCalls = kFileBytes / kChunk;
constexpr int kRounds = 5;
constexpr uint64_t kFile = 0x700001;
constexpr uint64_t kBytesObj = 0x700101;
constexpr uint64_t kReadName = 0x700201;
constexpr uint64_t kWriteName = 0x700301;
constexpr uint64_t kFinal = 0x3a;

uint64_t smallInt(int64_t v) {
  return uint64_t(v) * 8 + 2;
}

int itemsOf(int code) {
  switch (code) {
    case 13:
      return 7;
    case 16:
      return 3;
    case 28:
      return 1;
    case 118:
      return 4;
    case 115:
      return 2;
    default:
      return -1;
  }
}

// The peer's process: serves the library's connection and the raw client's
// until both close.
[[noreturn]] void servePeer(int listenFd) {
  peer::PeerWriter w;
  w.byteArray(std::vector<uint8_t>(size_t(kChunk), 0x5A));
  const std::vector<uint8_t> chunkReply = w.take();
  w.result();
  const std::vector<uint8_t> resultReply = w.take();
  w.i64(kChunk);
  const std::vector<uint8_t> sizeReply = w.take();
  w.oop(kFinal);
  const std::vector<uint8_t> finalReply = w.take();
  std::vector<uint8_t> calls[2];
  for (int write = 0; write < 2; write++) {
    peer::PeerErrorRecord rec;
    rec.category = 0x38601;
    rec.number = 2259;
    rec.context = 0x777701;
    rec.args = {
        write ? kWriteName : kReadName, 0x14, kFile, kBytesObj, smallInt(1), smallInt(kChunk)};
    w.errorPacket(rec);
    calls[write] = w.take();
  }
  struct Request {
    int code = -1;
    int items = 0;
    std::vector<peer::PeerItem> got;
    int64_t callsLeft = 0;
    int writing = 0;
  };
  std::vector<Request> requests(2);
  BenchServeEvents(listenFd, requests.size(), false,
                   [&](size_t conn, int fd, const peer::PeerEvent &ev) {
                     Request &c = requests[conn];
                     const auto send = [fd](const std::vector<uint8_t> &bytes) {
                       if (!BenchWriteAll(fd, bytes.data(), bytes.size())) _exit(3);
                     };
                     if (ev.kind == peer::PeerEventKind::command) {
                       c.code = ev.code;
                       c.items = 0;
                       c.got.clear();
                       if (itemsOf(c.code) < 0) _exit(2);
                       return;
                     }
                     if (ev.kind != peer::PeerEventKind::item || c.code < 0) return;
                     c.got.push_back(ev.item);
                     if (++c.items < itemsOf(c.code)) return;
                     const int code = c.code;
                     c.code = -1;
                     if (code == 13) {
                       c.writing = c.got[2].asText() == "write";
                       c.callsLeft = kCalls - 1;
                       send(calls[c.writing]);
                     } else if (code == 16) {
                       const uint64_t oop = c.got[0].scalar;
                       if (oop == kReadName || oop == kWriteName) {
                         w.byteArray(std::string(oop == kReadName ? "TwfRead" : "TwfWrite"));
                         send(w.take());
                       } else {
                         send(chunkReply);
                       }
                     } else if (code == 28) {
                       send(sizeReply);
                     } else if (code == 118) {
                       send(resultReply);
                     } else if (code == 115) {
                       send(c.callsLeft-- > 0 ? calls[c.writing] : finalReply);
                     }
                   });
}

// Opens the file for the actions as TwfOpen would.
bool openRecord(const std::string &path, const char *mode) {
  FILE *f = fopen(path.c_str(), mode);
  if (f == nullptr) return false;
  CfRegister(kFile, f, nullptr, 0, mode);
  return true;
}

bool closeRecord() {
  int hasEntry = 0;
  ClientFileRec *rec = CfFindEntry(kFile, &hasEntry);
  return rec != nullptr && CfClose(rec) == 0;
}

bool actionsPass(const std::string &path, bool write) {
  if (!openRecord(path, write ? "wb" : "rb")) return false;
  const OopType r = TwkExecuteStr(write ? "write" : "read", OOP_NIL);
  TwkErrorSType err;
  const bool ok = r == kFinal && TwkErr(&err) == 0;
  return closeRecord() && ok;
}

bool stdioPass(const std::string &path, bool write) {
  FILE *f = fopen(path.c_str(), write ? "wb" : "rb");
  if (f == nullptr) return false;
  std::vector<uint8_t> chunk(size_t(kChunk), 0x5A);
  bool ok = true;
  for (int64_t i = 0; i < kCalls && ok; i++) {
    ok = write ? fwrite(chunk.data(), 1, chunk.size(), f) == chunk.size()
               : fread(chunk.data(), 1, chunk.size(), f) == chunk.size();
  }
  return fclose(f) == 0 && ok;
}

// The same number of 4,096-byte round trips as the actions make: a write
// fetches its bytes from the peer (request 16), a read stores them (118).
bool rawPass(int fd, bool write, const std::vector<uint8_t> &fetch,
             const std::vector<uint8_t> &store, size_t fetchReply, size_t storeReply) {
  const std::vector<uint8_t> &request = write ? fetch : store;
  std::vector<uint8_t> sink(write ? fetchReply : storeReply);
  for (int64_t i = 0; i < kCalls; i++) {
    if (!BenchRoundTrip(fd, request, sink)) return false;
  }
  return true;
}

}  // namespace

int main() {
  int libFd = -1, rawFd = -1;
  const pid_t child = BenchForkPeer(servePeer, true, &libFd, &rawFd);
  TwkSupInitCallState();
  TwkActInit();
  ClientFilesDeclareActions();
  const int id = child > 0 ? TwkSupAttachConnectedSession(libFd, 0, 0) : 0;
  if (id == 0) {
    fprintf(stderr, "no connection to the peer\n");
    BenchEndPeer(child, rawFd, false);
    return 1;
  }
  ClientFilesInitSession(id);
  const char *tmp = getenv("TMPDIR");
  const std::string path =
      std::string(tmp != nullptr ? tmp : "/tmp") + "/tw_cfile_bench." + std::to_string(getpid());

  peer::PeerWriter w;
  w.command(1, 16);
  w.oop(kBytesObj);
  w.i64(1);
  w.i64(kChunk);
  const std::vector<uint8_t> fetch = w.take();
  w.command(1, 118);
  w.oop(0x14);
  w.oop(kBytesObj);
  w.i64(1);
  w.byteArray(std::vector<uint8_t>(size_t(kChunk), 0x5A));
  const std::vector<uint8_t> store = w.take();
  w.byteArray(std::vector<uint8_t>(size_t(kChunk), 0x5A));
  const size_t fetchReply = w.take().size();
  w.result();
  const size_t storeReply = w.take().size();

  int status = 0;
  for (int write = 1; write >= 0 && status == 0; write--) {
    std::vector<double> vsStdio, vsRaw;
    for (int round = 0; round < kRounds; round++) {
      double actions = 0, stdio = 0, raw = 0;
      // Alternate which side goes first, so that neither always meets a
      // warm page cache the other left.
      for (int k = 0; k < 3; k++) {
        const int which = (k + round) % 3;
        const auto t0 = std::chrono::steady_clock::now();
        bool ok;
        if (which == 0) {
          ok = actionsPass(path, write != 0);
          actions = BenchSecondsSince(t0);
        } else if (which == 1) {
          ok = stdioPass(path, write != 0);
          stdio = BenchSecondsSince(t0);
        } else {
          ok = rawPass(rawFd, write != 0, fetch, store, fetchReply, storeReply);
          raw = BenchSecondsSince(t0);
        }
        if (!ok) {
          fprintf(stderr, "%s: side %d failed\n", write ? "write" : "read", which);
          status = 1;
        }
      }
      if (status != 0) break;
      vsStdio.push_back(actions / stdio);
      vsRaw.push_back(actions / raw);
    }
    if (status != 0) break;
    printf(
        "%s 100 MB in 4,096-byte actions over %d rounds: median ratio actions / stdio %.3f, "
        "actions / raw socket round trips %.3f\n",
        write ? "write" : "read ", kRounds, BenchMedian(vsStdio), BenchMedian(vsRaw));
  }
  remove(path.c_str());
  ClientFilesCloseSession(id);
  TwkSupReleaseSession(id);
  BenchEndPeer(child, rawFd, status == 0);
  return status;
}
