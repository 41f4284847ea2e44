// vantor's execution commands against the same work done from C through the
// library, both with the stand-in session process (in its own process):
// - RUN of a 10 MB block read from an INPUT file, against building the same
//   String with TwkNewOop and TwkAppendBytes (pieces of 64,997 bytes) and
//   executing it;
// - 1,000 RUN commands whose results are objects (each execution gives up
//   the previous source and result, 100 references a release request),
//   against the same executions and releases from C.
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
#include "twk_execute.h"
#include "twk_init.h"
#include "twk_login.h"
#include "twk_object.h"
#include "twk_settings.h"

namespace {

constexpr int kRounds = 5;
constexpr size_t kBigBlock = 10 * 1024 * 1024;
constexpr size_t kPiece = 64997;
constexpr int kObjectRuns = 1000;
constexpr OopType kString = 74753;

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
          "--connections", n.c_str(), static_cast<char *>(nullptr));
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

bool login(const std::string &service) {
  char errorText[1024];
  if (!TwkSetNetEx_("tarnwell", nullptr, nullptr, service.c_str(), 0, errorText,
                    sizeof errorText)) {
    return false;
  }
  TwkSetCacheName_("VantorR");
  return TwkLoginEx("DataCurator", "swordfish", 0x30, -1) != 0;
}

OopType stringOf(const std::string &text) {
  OopType s = TwkNewOop(kString);
  for (size_t at = 0; at < text.size(); at += kPiece) {
    size_t n = std::min(kPiece, text.size() - at);
    TwkAppendBytes(s, static_cast<int64_t>(n), reinterpret_cast<const uint8_t *>(text.data() + at));
  }
  return s;
}

bool bigBlockFromC(const std::string &service, const std::string &block) {
  if (!login(service)) return false;
  OopType source = stringOf(block);
  OopType result = TwkExecuteDbg_(source, OOP_NIL, 1, 0);
  TwkReleaseOops(&source, 1);
  TwkLogout();
  return result == 7 * 8 + 2 && !TwkErr(nullptr);
}

bool objectRunsFromC(const std::string &service) {
  if (!login(service)) return false;
  std::vector<OopType> pending;
  OopType lastText = OOP_NIL;
  OopType lastResult = OOP_NIL;
  bool ok = true;
  for (int i = 0; i < kObjectRuns && ok; ++i) {
    // As vantor does: the previous source and result are given up before
    // the next execution.
    for (OopType old : {lastText, lastResult}) {
      if (old != OOP_NIL) pending.push_back(old);
    }
    if (!pending.empty()) {
      TwkReleaseOops(pending.data(), static_cast<int32_t>(pending.size()));
      pending.clear();
    }
    lastText = stringOf("object\n");
    lastResult = TwkExecuteDbg_(lastText, OOP_NIL, 1, 0);
    ok = (lastResult & 1) != 0 && lastResult != OOP_ILLEGAL;
  }
  TwkLogout();
  return ok && !TwkErr(nullptr);
}

bool writeFile(const std::string &path, const std::string &text) {
  FILE *f = std::fopen(path.c_str(), "w");
  if (f == nullptr) return false;
  bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  return std::fclose(f) == 0 && ok;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main() {
  setenv("TARNWELL_LIB", TW_BENCH_LIB_DIR, 1);
  char tmpl[] = "/tmp/vantor_exec_bench_XXXXXX";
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
  std::string loginLines =
      "SET TARNWELL: tarnwell USERNAME: DataCurator PASSWORD: swordfish\n"
      "SET VELLNETID: " +
      service + "\nLOGIN\n";
  // The block: blank lines of 100 bytes up to 10 MB, then the expression.
  std::string block;
  while (block.size() + 101 < kBigBlock) block += std::string(100, ' ') + "\n";
  block += "3 + 4\n";
  std::string objects;
  for (int i = 0; i < kObjectRuns; ++i) objects += "RUN\nobject\n%\n";
  bool ok = writeFile(dir + "/block.vtr", "RUN\n" + block + "%\n") &&
            writeFile(dir + "/big.vtr", loginLines + "INPUT block.vtr\nEXIT 0\n") &&
            writeFile(dir + "/objects.vtr", loginLines + objects + "EXIT 0\n");
  std::vector<double> bigRatios, objectRatios;
  for (int round = 0; round < kRounds && ok; ++round) {
    auto start = std::chrono::steady_clock::now();
    ok = runVantor(dir, "big.vtr");
    double tool = seconds(start);
    start = std::chrono::steady_clock::now();
    ok = ok && bigBlockFromC(service, block);
    double base = seconds(start);
    std::printf("round %d, 10 MB block: vantor %.3f s, library %.3f s\n", round, tool, base);
    bigRatios.push_back(tool / base);

    start = std::chrono::steady_clock::now();
    ok = ok && objectRunsFromC(service);
    base = seconds(start);
    start = std::chrono::steady_clock::now();
    ok = ok && runVantor(dir, "objects.vtr");
    tool = seconds(start);
    std::printf("round %d, %d object results: vantor %.3f s, library %.3f s\n", round, kObjectRuns,
                tool, base);
    objectRatios.push_back(tool / base);
  }
  int status = 0;
  waitpid(peer, &status, 0);
  std::string cleanup = "rm -rf '" + dir + "'";
  (void)!std::system(cleanup.c_str());
  if (!ok) {
    std::fprintf(stderr, "a run failed\n");
    return 1;
  }
  std::printf("median ratio vantor / library, 10 MB block: %.2f\n", median(bigRatios));
  std::printf("median ratio vantor / library, object results: %.2f\n", median(objectRatios));
  return 0;
}
