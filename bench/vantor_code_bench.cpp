// vantor's code commands against the stand-in's code model, each next to a
// C program doing the same work through the library with the same stand-in
// (in its own process):
//   - FILEOUT CLASS: of a class of 5,000 methods to a file, against the
//     file-out String fetched through the exports and written with fwrite;
//   - 20 LISTs of a 100 KB method, against 20 single fetches of its source.
// The two sides alternate; the median of the ratios is printed for each.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "twk_err_jump.h"
#include "twk_init.h"
#include "twk_login.h"
#include "twk_messages.h"
#include "twk_object.h"
#include "twk_settings.h"
#include "twk_symbols.h"

namespace {

constexpr int kRounds = 5;
constexpr int kLists = 20;
constexpr uint64_t kNil = 0x14;
constexpr uint64_t kFalse = 0x0C;

double seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

pid_t startStandIn(const std::string &dir, int connections, int *port) {
  std::string portFile = dir + "/port";
  std::fflush(stdout);
  pid_t pid = fork();
  if (pid == 0) {
    std::string n = std::to_string(connections);
    if (freopen("/dev/null", "w", stdout) == nullptr ||
        freopen("/dev/null", "w", stderr) == nullptr) {
      _exit(126);
    }
    execl(STAND_IN_PATH, STAND_IN_PATH, "--port-file", portFile.c_str(), "--flags", "0x230",
          "--connections", n.c_str(), "--code", "big=5000,huge=100000",
          static_cast<char *>(nullptr));
    _exit(127);
  }
  for (int i = 0; i < 60000 && access(portFile.c_str(), R_OK) != 0; ++i) {
    usleep(1000);
  }
  FILE *f = std::fopen(portFile.c_str(), "r");
  if (f == nullptr || std::fscanf(f, "%d", port) != 1) {
    return -1;
  }
  std::fclose(f);
  return pid;
}

bool runVantor(const std::string &dir, const char *script) {
  std::fflush(stdout);
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0 || freopen("/dev/null", "r", stdin) == nullptr ||
        freopen("/dev/null", "w", stdout) == nullptr) {
      _exit(126);
    }
    setenv("HOME", dir.c_str(), 1);
    execl(VANTOR_PATH, VANTOR_PATH, "-q", "-i", "-S", script, static_cast<char *>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

OopType send(OopType receiver, const char *selector, std::vector<OopType> args) {
  return TwkPerformNoDebug_(receiver, selector, args.data(), static_cast<int32_t>(args.size()), 1,
                            0);
}

// The class named Big, as the tool finds it.
OopType bigClass() {
  OopType name = TwkNewString("Big");
  OopType assoc = TwkResolveSymbolToAssoc(name, kNil);
  return TwkFetchOop(assoc, 2);
}

bool login(const std::string &service) {
  char errorText[1024];
  if (!TwkSetNetEx_("tarnwell", nullptr, nullptr, service.c_str(), 0, errorText,
                    sizeof errorText)) {
    return false;
  }
  TwkSetCacheName_("VantorR");
  return TwkLoginEx("DataCurator", "swordfish", 0x30, -1) != 0;
}

bool fileOutWithLibrary(const std::string &service, const std::string &path) {
  if (!login(service)) return false;
  OopType header = TwkNewString("fileformat 8bit\nset sourcestringclass String\n\n");
  OopType text = send(bigClass(), "_vantorFileoutClass:asUtf8:env:", {header, kFalse, 2});
  FILE *f = std::fopen(path.c_str(), "wb");
  std::vector<uint8_t> buffer(4096);
  int64_t pos = 1;
  while (f != nullptr) {
    int64_t n = TwkFetchBytes_(text, pos, buffer.data(), 4096);
    if (n > 0) std::fwrite(buffer.data(), 1, size_t(n), f);
    if (n < 4096) break;
    pos += n;
  }
  if (f != nullptr) std::fclose(f);
  TwkLogout();
  return f != nullptr && !TwkErr(nullptr);
}

bool listWithLibrary(const std::string &service) {
  if (!login(service)) return false;
  OopType cls = bigClass();
  std::vector<uint8_t> buffer(200000);
  for (int i = 0; i < kLists; ++i) {
    OopType sel = TwkNewString("huge");
    OopType method = send(cls, "_vantorMethodAt:env:", {sel, 2});
    OopType source = send(method, "_sourceStringWithFileName", {});
    if (TwkFetchBytes_(source, 1, buffer.data(), int64_t(buffer.size())) < 100000) return false;
  }
  TwkLogout();
  return !TwkErr(nullptr);
}

void writeFile(const std::string &path, const std::string &text) {
  FILE *f = std::fopen(path.c_str(), "w");
  if (f == nullptr) return;
  std::fputs(text.c_str(), f);
  std::fclose(f);
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main() {
  setenv("TARNWELL_LIB", TW_BENCH_LIB_DIR, 1);
  char tmpl[] = "/tmp/vantor_code_bench_XXXXXX";
  if (mkdtemp(tmpl) == nullptr || TwkInit() != 1) {
    return 1;
  }
  std::string dir = tmpl;
  int port = 0;
  pid_t peer = startStandIn(dir, 4 * kRounds, &port);
  if (peer < 0) {
    std::fprintf(stderr, "the stand-in did not start\n");
    return 1;
  }
  std::string service = "!@127.0.0.1#nexil:" + std::to_string(port) + "!vellnetobject";
  const std::string login =
      "SET TARNWELL: tarnwell USERNAME: DataCurator PASSWORD: swordfish\nSET VELLNETID: " +
      service + "\nLOGIN\n";
  writeFile(dir + "/fileout.vtr",
            login + "LOOKUP Big >> m0\nFILEOUT CLASS: Big TOFILE: tool.gs FORMAT: 8BIT\n");
  std::string lists = login + "LOOKUP Big >> m0\n";
  for (int i = 0; i < kLists; ++i) lists += "LIST huge\n";
  writeFile(dir + "/list.vtr", lists);

  std::vector<double> fileOutRatios, listRatios;
  bool ok = true;
  for (int round = 0; round < kRounds && ok; ++round) {
    // Which side runs first alternates, so that neither always meets a
    // warmer peer.
    double tool = 0, base = 0;
    for (int side = 0; side < 2 && ok; ++side) {
      auto start = std::chrono::steady_clock::now();
      if ((side + round) % 2 == 0) {
        ok = runVantor(dir, "fileout.vtr");
        tool = seconds(start);
      } else {
        ok = fileOutWithLibrary(service, dir + "/lib.gs");
        base = seconds(start);
      }
    }
    std::printf("round %d: FILEOUT vantor %.3f s, library %.3f s\n", round, tool, base);
    fileOutRatios.push_back(tool / base);
    for (int side = 0; side < 2 && ok; ++side) {
      auto start = std::chrono::steady_clock::now();
      if ((side + round) % 2 == 0) {
        ok = runVantor(dir, "list.vtr");
        tool = seconds(start);
      } else {
        ok = listWithLibrary(service);
        base = seconds(start);
      }
    }
    std::printf("round %d: LIST vantor %.3f s, library %.3f s\n", round, tool, base);
    listRatios.push_back(tool / base);
  }
  int status = 0;
  waitpid(peer, &status, 0);
  std::string cleanup = "rm -rf '" + dir + "'";
  (void)!std::system(cleanup.c_str());
  if (!ok) {
    std::fprintf(stderr, "a run failed\n");
    return 1;
  }
  std::printf("median ratio FILEOUT vantor / library: %.2f\n", median(fileOutRatios));
  std::printf("median ratio LIST vantor / library: %.2f\n", median(listRatios));
  return 0;
}
