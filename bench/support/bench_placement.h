// Where a benchmark's client and its peer run.  Left to the scheduler, the
// library's and the baseline's responders (processes of their own) may land
// one on the client's CPU and one elsewhere, which alone makes a 2 to 4 x
// difference between two sides doing the same work.  So every benchmark
// pins both ends, the same way for both sides, and runs each row twice:
// client and peer sharing one CPU, and on two separate CPUs.
#ifndef TW_BENCH_PLACEMENT_H
#define TW_BENCH_PLACEMENT_H

#include <sys/types.h>

#include <string>
#include <vector>

struct BenchPlacement {
  std::string name;  // "1 CPU" or "2 CPUs", the row's suffix
  bool shared = true;
};

// The two placements; "2 CPUs" only when the process may use two CPUs.
std::vector<BenchPlacement> BenchPlacements();

// The CPUs this process may use (TW_BENCH_CPUS, "a,b,...", narrows them),
// in order.
const std::vector<int> &BenchCpus();

// Makes p current for pair `pair` (thread i of a threaded benchmark: pair i
// uses CPU i, and its peer CPU pairs + i when on two CPUs): pins the calling
// thread to the client's CPU and sets the CPU that peers started or
// connected from now on pin themselves to.  False when there are not enough
// CPUs for `pairs` pairs in this placement.
bool BenchPlace(const BenchPlacement &p, int pair = 0, int pairs = 1);

// The client's and the peer's CPU of pair `pair` in the current placement,
// -1 before BenchPlace or beyond its pairs.
int BenchClientCpu(int pair = 0);
int BenchPeerCpu(int pair = 0);

// Pins the calling thread, or process pid (its threads and children to
// come), to cpu; nothing for -1.
void BenchPinThread(int cpu);
void BenchPinProcess(pid_t pid, int cpu);

// The row name with the placement: "name [1 CPU]".
std::string BenchPlacedName(const std::string &name, const BenchPlacement &p);

#endif
