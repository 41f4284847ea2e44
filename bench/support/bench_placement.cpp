/*
 * Picks and pins the CPUs of a benchmark's client and its peer. The usable CPU list is read once
 * from the process's affinity, optionally narrowed by TW_BENCH_CPUS. BenchPlace records the
 * placement in file-level state that BenchClientCpu and BenchPeerCpu then read, so those two
 * answer -1 until it succeeds.
 */
#include "bench_placement.h"

#include <sched.h>

#include <cstdlib>
#include <cstring>

namespace {

BenchPlacement gCurrent;
int gPairs = 0;
bool gPlaced = false;

std::vector<int> usableCpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  std::vector<int> cpus;
  if (sched_getaffinity(0, sizeof set, &set) != 0) return cpus;
  std::vector<int> allowed;
  for (int c = 0; c < CPU_SETSIZE; c++) {
    if (CPU_ISSET(c, &set)) allowed.push_back(c);
  }
  const char *wanted = getenv("TW_BENCH_CPUS");
  if (wanted == nullptr || *wanted == '\0') return allowed;
  // Numbers are taken in the variable's order and kept only if allowed, and parsing stops at the
  // first non-number. With 0 to 3 allowed, "3,1,9" gives {3, 1}; if nothing is kept, the whole
  // allowed list is used.
  for (const char *p = wanted; *p != '\0';) {
    char *end = nullptr;
    const long c = strtol(p, &end, 10);
    if (end == p) break;
    for (int a : allowed) {
      if (a == c) cpus.push_back(a);
    }
    p = *end == ',' ? end + 1 : end;
  }
  return cpus.empty() ? allowed : cpus;
}

void pin(pid_t pid, int cpu) {
  if (cpu < 0) return;
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  sched_setaffinity(pid, sizeof set, &set);
}

}  // namespace

const std::vector<int> &BenchCpus() {
  static const std::vector<int> cpus = usableCpus();
  return cpus;
}

std::vector<BenchPlacement> BenchPlacements() {
  std::vector<BenchPlacement> out = {{"1 CPU", true}};
  if (BenchCpus().size() >= 2) out.push_back({"2 CPUs", false});
  return out;
}

bool BenchPlace(const BenchPlacement &p, int pair, int pairs) {
  // Two pairs on separate CPUs need four: pair 1's client gets the list's second CPU and its peer
  // the fourth. A failed call leaves the earlier placement as it was.
  const size_t needed = static_cast<size_t>(p.shared ? pairs : 2 * pairs);
  if (BenchCpus().empty() || needed > BenchCpus().size()) return false;
  gCurrent = p;
  gPairs = pairs;
  gPlaced = true;
  BenchPinThread(BenchClientCpu(pair));
  return true;
}

int BenchClientCpu(int pair) {
  // Threads beyond the placed pairs are left to the scheduler.
  return gPlaced && pair < gPairs ? BenchCpus()[static_cast<size_t>(pair)] : -1;
}

int BenchPeerCpu(int pair) {
  if (!gPlaced || pair >= gPairs) return -1;
  return gCurrent.shared ? BenchClientCpu(pair) : BenchCpus()[static_cast<size_t>(gPairs + pair)];
}

void BenchPinThread(int cpu) {
  pin(0, cpu);
}

void BenchPinProcess(pid_t pid, int cpu) {
  pin(pid, cpu);
}

std::string BenchPlacedName(const std::string &name, const BenchPlacement &p) {
  return name + " [" + p.name + "]";
}
