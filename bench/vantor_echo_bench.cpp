// vantor reading a 100 MB script of comment lines and echoing each into an
// OUTPUT file, against fgets and fwrite copying the same file in the same
// run.  The two alternate; the median of the ratios is printed.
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
  std::vector<double> ratios;
  for (int round = 0; round < 5; ++round) {
    auto start = std::chrono::steady_clock::now();
    if (!BenchRunVantor(VANTOR_PATH, dir, "script.vtr")) {
      std::fprintf(stderr, "vantor failed\n");
      return 1;
    }
    double tool = BenchSecondsSince(start);
    start = std::chrono::steady_clock::now();
    copyWithStdio(script, dir + "/copy.log");
    double base = BenchSecondsSince(start);
    std::printf("round %d: vantor %.3f s, fgets/fwrite %.3f s\n", round, tool, base);
    ratios.push_back(tool / base);
  }
  std::printf("median ratio vantor / fgets+fwrite: %.2f\n", BenchMedian(ratios));
  std::string cleanup = "rm -rf '" + dir + "'";
  return std::system(cleanup.c_str()) == 0 ? 0 : 1;
}
