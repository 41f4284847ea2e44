// How every benchmark measures and reports: wall time, the library and its
// baseline (a raw socket or the bare library call doing the same work with
// the same responder) alternated and repeated, each side's median time per
// operation with its spread ((max - min) / median), and the ratio
// baseline / library (1.0: as fast as the baseline; above 1: faster).
#ifndef TW_BENCH_MEASURE_H
#define TW_BENCH_MEASURE_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct BenchSide {
  std::function<void()> once;   // one operation, timed
  std::function<bool()> check;  // after the runs, untimed: were the results right?
};

struct BenchRow {
  std::string name;
  double libMedian = 0, rawMedian = 0, libSpread = 0, rawSpread = 0;
  // The ratio baseline / library of each round: median, lowest, highest.
  double ratio = 0, ratioLow = 0, ratioHigh = 0;
  // With latencies: the 99th percentile of single operations, each side.
  double libP99 = 0, rawP99 = 0;
  bool ok = false;
};

// Rounds whose ratios lie further apart than this are marked: the row's
// figure does not reproduce.
constexpr double kBenchRatioDisagreement = 0.05;

// One warm-up operation of each side, then `runs` rounds in which each side
// runs `reps` operations, the side that goes first alternating by round.
// With latencies, every operation is timed on its own too (for the p99).
BenchRow BenchMeasure(const std::string &name, int runs, int reps, BenchSide lib, BenchSide raw,
                      bool latencies = false);

// A row of times measured elsewhere (the library's and the baseline's time
// of each round, same count).
BenchRow BenchRowOf(const std::string &name, const std::vector<double> &lib,
                    const std::vector<double> &raw, bool ok);

// The table of rows; `baseline` names the baseline's column.  Each row
// gives the median ratio and the range of the rounds' ratios, with "!" when
// they lie more than kBenchRatioDisagreement apart, and the p99 ratio
// library / baseline where measured.  Answers false when a row's results
// were wrong.
bool BenchPrintTable(const std::vector<BenchRow> &rows, int runs, const char *baseline = "raw");

// Text-like bytes (words of a small vocabulary, a fixed generator): data that
// compresses about as much as prose, not a pattern.
std::vector<uint8_t> BenchTextLike(size_t n);

// One round of a program benchmark's two sides, each timed in wall seconds,
// the side that goes first alternating with round so that neither always
// meets a warmer peer; false as soon as one side fails (the other then not
// run).
bool BenchTimeBoth(int round, const std::function<bool()> &tool, const std::function<bool()> &base,
                   double *toolSeconds, double *baseSeconds);

// Runs work(i) for i in 0..n-1 on n threads started together (each pinned
// to the client CPU of pair i of the current placement, then waiting until
// all are ready); answers the wall seconds from the start to the last
// thread's end.
double BenchTimedThreads(int n, const std::function<void(int)> &work);

// Runs from the command line (argv[1], else `fallback`), at least 1.
int BenchRuns(int argc, char **argv, int fallback);

#endif
