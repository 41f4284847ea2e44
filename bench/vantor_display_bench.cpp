// vantor showing objects into an OUTPUT file (OBJ1 of a 10,000-element
// Array, OBJECT of a 10 MB String) against the stand-in session process,
// next to a C program fetching the same elements and bytes through the
// library's exports from the same stand-in (in its own process).  The two
// alternate; the median of the ratios is printed, and the requests each
// side makes per element, counted by the stand-in.  Both sides read the
// String's text in chunks of 16,384 bytes through TwkFetchUtf8Bytes_, as the
// tool does.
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
#include "twk_symbols.h"

namespace {

constexpr int kElements = 10000;
constexpr int64_t kStringSize = 10 * 1024 * 1024;
constexpr int kRounds = 5;

double seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

pid_t startStandIn(const std::string &dir, int connections, int *port) {
  std::string portFile = dir + "/port";
  unlink(portFile.c_str());
  std::fflush(stdout);
  pid_t pid = fork();
  if (pid == 0) {
    std::string n = std::to_string(connections);
    std::string err = dir + "/stand_in.err";
    if (freopen("/dev/null", "w", stdout) == nullptr ||
        freopen(err.c_str(), "w", stderr) == nullptr) {
      _exit(126);
    }
    execl(STAND_IN_PATH, STAND_IN_PATH, "--port-file", portFile.c_str(), "--flags", "0x230",
          "--connections", n.c_str(), "--big-objects", "1", static_cast<char *>(nullptr));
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

// The requests the stand-in served, from its report when it ended.
long requestsOf(const std::string &dir, pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  FILE *f = std::fopen((dir + "/stand_in.err").c_str(), "r");
  long n = -1;
  char line[4096];
  while (f != nullptr && std::fgets(line, sizeof line, f) != nullptr) {
    std::sscanf(line, "requests: %ld", &n);
  }
  if (f != nullptr) std::fclose(f);
  return n;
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

bool runLibrary(const std::string &service, bool array, bool string) {
  char errorText[1024];
  if (!TwkSetNetEx_("tarnwell", nullptr, nullptr, service.c_str(), 0, errorText,
                    sizeof errorText)) {
    return false;
  }
  TwkSetCacheName_("VantorR");
  if (!TwkLoginEx("DataCurator", "swordfish", 0x30, -1)) {
    return false;
  }
  bool ok = true;
  if (array) {
    OopType a = TwkExecuteStr("big10k", 0x14);
    for (int j = 1; j <= kElements && ok; ++j) {
      ok = TwkFetchOop(a, j) == (static_cast<OopType>(j) << 3 | 2);
    }
  }
  if (string) {
    OopType s = TwkExecuteStr("bigString", 0x14);
    std::vector<uint8_t> chunk(16384);
    int64_t total = 0;
    OopType copy = OOP_NIL;
    for (int64_t n = 1; n > 0; total += n) {
      n = TwkFetchUtf8Bytes_(s, total + 1, chunk.data(), static_cast<int64_t>(chunk.size()), &copy,
                             3);
    }
    ok = ok && total == kStringSize;
  }
  TwkLogout();
  return ok && !TwkErr(nullptr);
}

void writeScript(const std::string &path, const std::string &service, const std::string &body) {
  std::string script =
      "SET TARNWELL: tarnwell USERNAME: DataCurator PASSWORD: swordfish\n"
      "SET VELLNETID: " +
      service + "\nLOGIN\nOUTPUT PUSH shown.txt ONLY\n" + body + "OUTPUT POP\nEXIT 0\n";
  FILE *f = std::fopen(path.c_str(), "w");
  std::fputs(script.c_str(), f);
  std::fclose(f);
}

}  // namespace

int main() {
  setenv("TARNWELL_LIB", TW_BENCH_LIB_DIR, 1);
  char tmpl[] = "/tmp/vantor_display_bench_XXXXXX";
  if (mkdtemp(tmpl) == nullptr || TwkInit() != 1) {
    return 1;
  }
  std::string dir = tmpl;
  bool ok = true;
  // Requests per element: one counted session of each side, the Array only.
  long counts[2] = {-1, -1};
  for (int side = 0; side < 2 && ok; ++side) {
    int port = 0;
    pid_t peer = startStandIn(dir, 1, &port);
    std::string service = "!@127.0.0.1#nexil:" + std::to_string(port) + "!vellnetobject";
    writeScript(dir + "/count.vtr", service, "OBJ1 big10k\n");
    ok = peer > 0 && (side == 0 ? runVantor(dir, "count.vtr") : runLibrary(service, true, false));
    counts[side] = requestsOf(dir, peer);
  }
  int port = 0;
  pid_t peer = startStandIn(dir, 2 * kRounds, &port);
  if (!ok || peer < 0) {
    std::fprintf(stderr, "the stand-in did not start or a counted run failed\n");
    return 1;
  }
  std::string service = "!@127.0.0.1#nexil:" + std::to_string(port) + "!vellnetobject";
  writeScript(dir + "/show.vtr", service, "OBJ1 big10k\nOBJECT bigString\n");
  std::vector<double> ratios;
  for (int round = 0; round < kRounds && ok; ++round) {
    // Alternate which side goes first, so that neither always meets a warm
    // or a cold stand-in.
    double tool = 0;
    double base = 0;
    for (int k = 0; k < 2 && ok; ++k) {
      auto start = std::chrono::steady_clock::now();
      if ((k + round) % 2 == 0) {
        ok = runVantor(dir, "show.vtr");
        tool = seconds(start);
      } else {
        ok = runLibrary(service, true, true);
        base = seconds(start);
      }
    }
    std::printf("round %d: vantor %.3f s, library %.3f s\n", round, tool, base);
    ratios.push_back(tool / base);
  }
  int status = 0;
  waitpid(peer, &status, 0);
  std::string cleanup = "rm -rf '" + dir + "'";
  (void)!std::system(cleanup.c_str());
  if (!ok) {
    std::fprintf(stderr, "a run failed\n");
    return 1;
  }
  std::sort(ratios.begin(), ratios.end());
  std::printf("requests per element of OBJ1 big10k: vantor %.3f, library %.3f (whole sessions)\n",
              counts[0] / double(kElements), counts[1] / double(kElements));
  std::printf("median ratio vantor / library: %.2f\n", ratios[ratios.size() / 2]);
  return 0;
}
