// vantor reading a 100 MB script of comment lines and echoing each into an
// OUTPUT file, against fgets and fwrite copying the same file in the same
// run.  vantor's start-up is counted on neither side; the two alternate;
// the median of the ratios is printed.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_loopback.h"
#include "bench_programs.h"

namespace {

void copyWithStdio(const std::string &from, const std::string &to) {
  FILE *in = std::fopen(from.c_str(), "rb");
  FILE *out = std::fopen(to.c_str(), "wb");
  static char line[65000];
  while (std::fgets(line, sizeof line, in) != nullptr) {
    std::fwrite(line, 1, std::strlen(line), out);
  }
  std::fclose(in);
  std::fclose(out);
}

}  // namespace

int main() {
  char tmpl[] = "/tmp/vantor_echo_bench_XXXXXX";
  if (mkdtemp(tmpl) == nullptr) {
    return 1;
  }
  std::string dir = tmpl;
  std::string script = dir + "/script.vtr";
  {
    FILE *f = std::fopen(script.c_str(), "wb");
    std::fputs("OUTPUT PUSH out.log\n", f);
    std::string line = "# " + std::string(77, 'c') + "\n";
    for (size_t written = 0; written < 100u * 1000 * 1000; written += line.size()) {
      std::fwrite(line.data(), 1, line.size(), f);
    }
    std::fclose(f);
  }
  {
    FILE *f = std::fopen((dir + "/empty.vtr").c_str(), "wb");
    std::fputs("OUTPUT PUSH empty.log\n", f);
    std::fclose(f);
  }
  const std::string cleanup = "rm -rf '" + dir + "'";
  const auto fail = [&](const char *what) {
    std::fprintf(stderr, "%s\n", what);
    if (std::system(cleanup.c_str()) != 0) std::fprintf(stderr, "could not remove %s\n", tmpl);
    return 1;
  };
  // vantor's start-up is timed apart (the same script without its lines)
  // and taken off, as the copy starts inside this process; the sides take
  // turns going first.
  std::vector<double> ratios;
  for (int round = 0; round < 5; ++round) {
    double tool = 0, startUp = 0, base = 0;
    for (int side = 0; side < 2; ++side) {
      if ((side + round) % 2 == 0) {
        auto start = std::chrono::steady_clock::now();
        if (!BenchRunVantor(VANTOR_PATH, dir, "script.vtr")) return fail("vantor failed");
        tool = BenchSecondsSince(start);
        start = std::chrono::steady_clock::now();
        if (!BenchRunVantor(VANTOR_PATH, dir, "empty.vtr")) return fail("vantor failed");
        startUp = BenchSecondsSince(start);
      } else {
        auto start = std::chrono::steady_clock::now();
        copyWithStdio(script, dir + "/copy.log");
        base = BenchSecondsSince(start);
      }
    }
    std::printf("round %d: vantor %.3f s (start-up %.3f s), fgets/fwrite %.3f s\n", round, tool,
                startUp, base);
    ratios.push_back((tool - startUp) / base);
  }
  // Every line reached the output file: the echo was not cut short.
  struct stat echoed {};
  struct stat copied {};
  if (stat((dir + "/out.log").c_str(), &echoed) != 0 ||
      stat((dir + "/copy.log").c_str(), &copied) != 0 ||
      echoed.st_size < copied.st_size - static_cast<off_t>(sizeof "OUTPUT PUSH out.log\n")) {
    return fail("the echo is shorter than the script");
  }
  std::printf("median ratio vantor / fgets+fwrite: %.2f\n", BenchMedian(ratios));
  return std::system(cleanup.c_str()) == 0 ? 0 : 1;
}
