/*
 * Times a library side against a baseline side and turns the times into table rows. BenchMeasure
 * warms each side once, then runs rounds in which the side going first alternates, and hands
 * per-operation times to BenchRowOf. BenchRowOf derives a ratio for each round, plus each side's
 * median and spread. BenchPrintTable prints the rows and reports whether any row's check failed.
 */
#include "bench_measure.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "bench_placement.h"

namespace {

using Clock = std::chrono::steady_clock;

// Sorts t in place. Spread is (max - min) / median: times 2, 3, 5 give median 3 and spread 1.0. A
// zero median gives spread 0 instead of dividing by zero.
void summarise(std::vector<double> &t, double *median, double *spread) {
  std::sort(t.begin(), t.end());
  *median = t[t.size() / 2];
  *spread = *median > 0 ? (t.back() - t.front()) / *median : 0;
}

double percentile(std::vector<double> &v, double q) {
  if (v.empty()) return 0;
  // The index is q times the count, capped at the last element: 200 values at q = 0.99 give index
  // 198. nth_element reorders v.
  const size_t at = std::min(v.size() - 1, static_cast<size_t>(q * static_cast<double>(v.size())));
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(at), v.end());
  return v[at];
}

std::string timeText(double s) {
  char t[32];
  // 0.0025 s prints as "2.500 ms" and 0.000004 s as "4.00 us".
  if (s >= 1e-3) {
    snprintf(t, sizeof t, "%.3f ms", s * 1e3);
  } else {
    snprintf(t, sizeof t, "%.2f us", s * 1e6);
  }
  return t;
}

}  // namespace

BenchRow BenchMeasure(const std::string &name, int runs, int reps, BenchSide lib, BenchSide raw,
                      bool latencies) {
  lib.once();  // warm-up: buffers, caches, the responder's first reply
  raw.once();
  std::vector<double> libT, rawT, libOps, rawOps;
  if (latencies) {
    libOps.reserve(static_cast<size_t>(runs) * static_cast<size_t>(reps));
    rawOps.reserve(static_cast<size_t>(runs) * static_cast<size_t>(reps));
  }
  for (int r = 0; r < runs; r++) {
    for (int k = 0; k < 2; k++) {
      // Round 0 runs the library first, round 1 the baseline, and so on, so neither side always
      // follows the other's warming.
      const bool libNow = (r + k) % 2 == 0;
      BenchSide &side = libNow ? lib : raw;
      std::vector<double> &ops = libNow ? libOps : rawOps;
      const Clock::time_point t0 = Clock::now();
      if (latencies) {
        // Each operation's time is the gap since the previous clock reading, so the clock calls
        // fall inside the timed span.
        Clock::time_point before = t0;
        for (int i = 0; i < reps; i++) {
          side.once();
          const Clock::time_point after = Clock::now();
          ops.push_back(std::chrono::duration<double>(after - before).count());
          before = after;
        }
      } else {
        for (int i = 0; i < reps; i++) side.once();
      }
      const double s = std::chrono::duration<double>(Clock::now() - t0).count();
      (libNow ? libT : rawT).push_back(s / reps);
    }
  }
  // Both checks run once, after every round and untimed; either failing marks the whole row.
  BenchRow row = BenchRowOf(name, libT, rawT, lib.check() && raw.check());
  if (latencies) {
    row.libP99 = percentile(libOps, 0.99);
    row.rawP99 = percentile(rawOps, 0.99);
  }
  return row;
}

BenchRow BenchRowOf(const std::string &name, const std::vector<double> &lib,
                    const std::vector<double> &raw, bool ok) {
  BenchRow row;
  row.name = name;
  row.ok = ok;
  std::vector<double> ratios;
  // Pairs round i of each side and ignores rounds beyond the shorter vector; a zero library time
  // gives no ratio. Raw 2.0 ms against library 1.6 ms gives 1.25.
  for (size_t i = 0; i < lib.size() && i < raw.size(); i++) {
    if (lib[i] > 0) ratios.push_back(raw[i] / lib[i]);
  }
  if (!ratios.empty()) {
    std::sort(ratios.begin(), ratios.end());
    // Low and high stay 0 when no round gave a ratio.
    row.ratio = ratios[ratios.size() / 2];
    row.ratioLow = ratios.front();
    row.ratioHigh = ratios.back();
  }
  std::vector<double> l = lib, r = raw;
  if (!l.empty()) summarise(l, &row.libMedian, &row.libSpread);
  if (!r.empty()) summarise(r, &row.rawMedian, &row.rawSpread);
  return row;
}

bool BenchTimeBoth(int round, const std::function<bool()> &tool, const std::function<bool()> &base,
                   double *toolSeconds, double *baseSeconds) {
  for (int k = 0; k < 2; k++) {
    const bool toolNow = (round + k) % 2 == 0;
    const Clock::time_point t0 = Clock::now();
    const bool ok = toolNow ? tool() : base();
    *(toolNow ? toolSeconds : baseSeconds) =
        std::chrono::duration<double>(Clock::now() - t0).count();
    // When the first side fails, this returns before the second side runs, leaving its seconds
    // unwritten.
    if (!ok) return false;
  }
  return true;
}

double BenchTimedThreads(int n, const std::function<void(int)> &work) {
  std::atomic<int> ready{0};
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int i = 0; i < n; i++) {
    threads.emplace_back([&, i] {
      // Pinning and the ready count happen before the spin on `go`, so thread start-up stays
      // outside the timed span.
      BenchPinThread(BenchClientCpu(i));
      ready++;
      while (!go.load()) std::this_thread::yield();
      work(i);
    });
  }
  while (ready.load() < n) std::this_thread::yield();
  const Clock::time_point t0 = Clock::now();
  go = true;
  for (std::thread &t : threads) t.join();
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

bool BenchPrintTable(const std::vector<BenchRow> &rows, int runs, const char *baseline) {
  char ratio[40];
  snprintf(ratio, sizeof ratio, "%s/library", baseline);
  printf("%-44s %11s %5s %11s %5s %13s %11s %8s\n", "benchmark (median of runs)", "library", "sprd",
         baseline, "sprd", ratio, "rounds", "p99 l/b");
  bool ok = true;
  bool marked = false;
  for (const BenchRow &r : rows) {
    // Ratios 1.10 and 1.17 lie 0.07 apart, above 0.05, so the row gets " !" and the footer
    // explains the mark.
    const bool disagree = r.ratioHigh - r.ratioLow > kBenchRatioDisagreement;
    marked = marked || disagree;
    char p99[16] = "";
    // This column is library / baseline, the inverse of the ratio column. It stays blank unless
    // both percentiles were measured.
    if (r.libP99 > 0 && r.rawP99 > 0) snprintf(p99, sizeof p99, "%.2f", r.libP99 / r.rawP99);
    printf("%-44s %11s %4.0f%% %11s %4.0f%% %13.2f %5.2f-%-5.2f %8s%s%s\n", r.name.c_str(),
           timeText(r.libMedian).c_str(), r.libSpread * 100, timeText(r.rawMedian).c_str(),
           r.rawSpread * 100, r.ratio, r.ratioLow, r.ratioHigh, p99, disagree ? " !" : "",
           r.ok ? "" : "  (results wrong!)");
    ok = ok && r.ok;
  }
  printf("runs of each side: %d, alternated; ratio: median of the rounds' ratios", runs);
  if (marked) printf("; !: rounds more than %.2f apart", kBenchRatioDisagreement);
  printf("\n");
  fflush(stdout);
  return ok;
}

std::vector<uint8_t> BenchTextLike(size_t n) {
  static const char *const words[] = {
      "the",    "object", "session",  "commit", "transaction", "class",     "method",
      "symbol", "value",  "index",    "of",     "and",         "to",        "a",
      "server", "client", "reply",    "array",  "string",      "number",    "error",
      "with",   "for",    "is",       "in",     "repository",  "extent",    "page",
      "lock",   "abort",  "continue", "then",   "else",        "return",    "self",
      "super",  "nil",    "true",     "false",  "collection",  "dictionary"};
  constexpr size_t kWords = sizeof words / sizeof words[0];
  std::vector<uint8_t> out;
  out.reserve(n + 16);
  // A fixed seed and xorshift steps make the output identical on every call for a given n.
  uint64_t x = 0x9E3779B97F4A7C15ull;
  while (out.size() < n) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    const char *w = words[x % kWords];
    out.insert(out.end(), w, w + strlen(w));
    out.push_back((x >> 20) % 11 == 0 ? '\n' : ' ');
    if ((x >> 30) % 7 == 0) {
      const std::string num = std::to_string((x >> 33) % 100000);
      out.insert(out.end(), num.begin(), num.end());
      out.push_back(' ');
    }
  }
  // The last word or number can run past n, so the output is cut back to exactly n bytes.
  out.resize(n);
  return out;
}

int BenchRuns(int argc, char **argv, int fallback) {
  // atoi gives 0 for text that is not a number, and any value under 1 becomes 1.
  const int runs = argc > 1 ? atoi(argv[1]) : fallback;
  return runs < 1 ? 1 : runs;
}
