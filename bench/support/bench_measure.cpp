#include "bench_measure.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

void summarise(std::vector<double> &t, double *median, double *spread) {
  std::sort(t.begin(), t.end());
  *median = t[t.size() / 2];
  *spread = *median > 0 ? (t.back() - t.front()) / *median : 0;
}

std::string timeText(double s) {
  char t[32];
  if (s >= 1e-3) {
    snprintf(t, sizeof t, "%.3f ms", s * 1e3);
  } else {
    snprintf(t, sizeof t, "%.2f us", s * 1e6);
  }
  return t;
}

}  // namespace

BenchRow BenchMeasure(const std::string &name, int runs, int reps, BenchSide lib, BenchSide raw) {
  lib.once();  // warm-up: buffers, caches, the responder's first reply
  raw.once();
  std::vector<double> libT, rawT;
  for (int r = 0; r < runs; r++) {
    for (int k = 0; k < 2; k++) {
      const bool libNow = (r + k) % 2 == 0;
      BenchSide &side = libNow ? lib : raw;
      const Clock::time_point t0 = Clock::now();
      for (int i = 0; i < reps; i++) side.once();
      const double s = std::chrono::duration<double>(Clock::now() - t0).count();
      (libNow ? libT : rawT).push_back(s / reps);
    }
  }
  BenchRow row;
  row.name = name;
  row.ok = lib.check() && raw.check();
  summarise(libT, &row.libMedian, &row.libSpread);
  summarise(rawT, &row.rawMedian, &row.rawSpread);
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
  printf("%-34s %12s %7s %12s %7s %12s\n", "benchmark (median of runs)", "library", "spread",
         baseline, "spread", ratio);
  bool ok = true;
  for (const BenchRow &r : rows) {
    printf("%-34s %12s %6.0f%% %12s %6.0f%% %12.2f%s\n", r.name.c_str(),
           timeText(r.libMedian).c_str(), r.libSpread * 100, timeText(r.rawMedian).c_str(),
           r.rawSpread * 100, r.rawMedian / r.libMedian, r.ok ? "" : "  (results wrong!)");
    ok = ok && r.ok;
  }
  printf("runs of each side: %d, alternated\n", runs);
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
  out.resize(n);
  return out;
}

int BenchRuns(int argc, char **argv, int fallback) {
  const int runs = argc > 1 ? atoi(argv[1]) : fallback;
  return runs < 1 ? 1 : runs;
}
