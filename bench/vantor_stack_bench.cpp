// STACK of a 200-frame stack with 10 temporaries a frame, shown into an
// OUTPUT file by vantor, against the same sends and fetches made from C
// through the library's exports (the frame contents, the names and their
// bytes, the frame descriptions and step points), written to a file the
// same way; both with the stand-in session process in its own process.
// The two sides alternate; the median of the ratios is printed.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cinttypes>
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

namespace {

constexpr int kRounds = 5;
constexpr OopType kScheduler = 116481;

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
          "--connections", n.c_str(), "--processes", "1", "--frames", "200", "--temps", "10",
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

bool login(const std::string &service) {
  char errorText[1024];
  if (!TwkSetNetEx_("tarnwell", nullptr, nullptr, service.c_str(), 0, errorText,
                    sizeof errorText)) {
    return false;
  }
  TwkSetCacheName_("VantorR");
  return TwkLoginEx("DataCurator", "swordfish", 0x30, -1) != 0;
}

OopType smallInt(int64_t v) {
  return static_cast<OopType>(v) * 8 + 2;
}

OopType send(OopType receiver, const char *selector, std::vector<OopType> args) {
  return TwkPerformNoDebug_(receiver, selector, args.empty() ? nullptr : args.data(),
                            static_cast<int32_t>(args.size()), 0, 0);
}

std::vector<OopType> elements(OopType array, int64_t most) {
  int64_t size = std::min(TwkFetchVaryingSize_(array), most);
  std::vector<OopType> out(static_cast<size_t>(std::max<int64_t>(0, size)));
  if (!out.empty()) TwkFetchVaryingOops(array, 1, out.data(), static_cast<int32_t>(out.size()));
  return out;
}

std::string text(OopType string) {
  std::string out(static_cast<size_t>(std::max<int64_t>(0, TwkFetchSize_(string))), '\0');
  if (!out.empty()) {
    int64_t got = TwkFetchBytes_(string, 1, reinterpret_cast<uint8_t *>(out.data()),
                                 static_cast<int64_t>(out.size()));
    out.resize(static_cast<size_t>(std::max<int64_t>(0, got)));
  }
  return out;
}

std::string valueText(OopType v) {
  if ((v & 7) == 2) return std::to_string(static_cast<int64_t>(v) >> 3);
  if (v == 0x14) return "nil";
  char buf[64];
  std::snprintf(buf, sizeof buf, "anObject, oop = %" PRIu64, static_cast<uint64_t>(v));
  return buf;
}

// The work of THREADS, THREAD 0 and STACK, from C.
bool stackFromC(const std::string &service, const std::string &path) {
  if (!login(service)) return false;
  FILE *out = std::fopen(path.c_str(), "w");
  if (out == nullptr) return false;
  std::vector<OopType> release;
  OopType list = send(kScheduler, "vantorAllProcesses", {});
  std::vector<OopType> processes = elements(list, 1000);
  release.push_back(list);
  bool ok = !processes.empty();
  const OopType p = ok ? processes[0] : 0x14;
  for (int level = 1; ok; ++level) {
    OopType contents = send(p, "_frameContentsAt:", {smallInt(level)});
    if (contents == 0x14) break;
    OopType descr = send(p, "_vantorDescrForFrame:padTo:", {smallInt(level), smallInt(0)});
    std::vector<OopType> parts = elements(descr, 2);
    std::string line = std::to_string(level) + " " + text(parts.at(1)) + " ";
    OopType step = send(p, "_stepPointStringAt:", {smallInt(level)});
    line += text(step);
    std::fprintf(out, "%s\n", line.c_str());
    std::vector<OopType> head = elements(contents, 10);
    int64_t size = TwkFetchVaryingSize_(contents);
    std::vector<OopType> names = elements(head.at(8), size - 10);
    std::vector<OopType> all(10 + names.size());
    TwkFetchVaryingOops(contents, 1, all.data(), static_cast<int32_t>(all.size()));
    std::fprintf(out, "    receiver %s\n", valueText(head.at(9)).c_str());
    for (size_t i = 0; i < names.size(); ++i) {
      std::fprintf(out, "    %s %s\n", text(names[i]).c_str(), valueText(all[10 + i]).c_str());
    }
    release.insert(release.end(), {contents, descr, step, head.at(8)});
    if (release.size() >= 100) {
      TwkReleaseOops(release.data(), static_cast<int32_t>(release.size()));
      release.clear();
    }
    ok = !TwkErr(nullptr);
  }
  if (!release.empty()) TwkReleaseOops(release.data(), static_cast<int32_t>(release.size()));
  std::fclose(out);
  TwkLogout();
  return ok && !TwkErr(nullptr);
}

bool writeFile(const std::string &path, const std::string &content) {
  FILE *f = std::fopen(path.c_str(), "w");
  if (f == nullptr) return false;
  bool ok = std::fwrite(content.data(), 1, content.size(), f) == content.size();
  return std::fclose(f) == 0 && ok;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main() {
  setenv("TARNWELL_LIB", TW_BENCH_LIB_DIR, 1);
  char tmpl[] = "/tmp/vantor_stack_bench_XXXXXX";
  if (mkdtemp(tmpl) == nullptr || TwkInit() != 1) {
    return 1;
  }
  std::string dir = tmpl;
  int port = 0;
  pid_t peer = startStandIn(dir, 2 * kRounds, &port);
  if (peer < 0) {
    std::fprintf(stderr, "the stand-in did not start\n");
    return 1;
  }
  std::string service = "!@127.0.0.1#nexil:" + std::to_string(port) + "!vellnetobject";
  bool ok = writeFile(dir + "/stack.vtr",
                      "SET TARNWELL: tarnwell USERNAME: DataCurator PASSWORD: swordfish\n"
                      "SET VELLNETID: " +
                          service +
                          "\nLOGIN\nTHREADS\nTHREAD 0\nOUTPUT PUSH stack.out ONLY\nSTACK\n"
                          "OUTPUT POP\nEXIT 0\n");
  std::vector<double> ratios;
  for (int round = 0; round < kRounds && ok; ++round) {
    auto start = std::chrono::steady_clock::now();
    ok = runVantor(dir, "stack.vtr");
    double tool = seconds(start);
    start = std::chrono::steady_clock::now();
    ok = ok && stackFromC(service, dir + "/c.out");
    double base = seconds(start);
    std::printf("round %d, STACK of 200 frames: vantor %.3f s, library %.3f s\n", round, tool,
                base);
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
  std::printf("median ratio vantor / library, STACK of 200 frames: %.2f\n", median(ratios));
  return 0;
}
