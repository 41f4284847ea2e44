// The interpreter benchmarks' folder, stand-in and logins.
#include "bench_vantor.h"

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "bench_measure.h"
#include "bench_programs.h"
#include "twk_err_jump.h"
#include "twk_init.h"
#include "twk_login.h"
#include "twk_settings.h"

BenchVantorRig::BenchVantorRig(const char *vantorPath, const char *standInPath, const char *libDir)
    : vantorPath_(vantorPath), standInPath_(standInPath), libDir_(libDir) {}

BenchVantorRig::~BenchVantorRig() {
  endStandIn(false);
  if (!dir_.empty()) {
    // The folder is the one mkdtemp made, single-quoted for the shell.
    const std::string cleanup = "rm -rf '" + dir_ + "'";
    (void)!std::system(cleanup.c_str());
  }
}

bool BenchVantorRig::begin(const char *name) {
  // Overwriting the variable also sets it for the vantor processes this one starts later.
  setenv("TARNWELL_LIB", libDir_, 1);
  std::string tmpl = std::string("/tmp/") + name + "_XXXXXX";
  // mkdtemp rewrites the XXXXXX inside tmpl, and dir_ is set only when it succeeds.
  if (mkdtemp(tmpl.data()) == nullptr) return false;
  dir_ = tmpl;
  return TwkInit() == 1;
}

bool BenchVantorRig::startStandIn(const std::vector<std::string> &args, const char *errorOutput) {
  int port = 0;
  standIn_ = BenchStartStandIn(standInPath_, dir_, args, errorOutput, &port);
  if (standIn_ < 0) {
    std::fprintf(stderr, "the stand-in did not start\n");
    return false;
  }
  // Built from that port and used by netLines and the library's logins.
  service_ = "!@127.0.0.1#nexil:" + std::to_string(port) + "!vellnetobject";
  if (!writeFile("login.vtr", loginLines())) {
    std::fprintf(stderr, "login.vtr could not be written\n");
    return false;
  }
  return true;
}

void BenchVantorRig::endStandIn(bool ok) {
  if (standIn_ < 0) return;
  if (!ok) kill(standIn_, SIGKILL);
  int status = 0;
  waitpid(standIn_, &status, 0);
  // Reset, so that a later call from finish or the destructor does nothing.
  standIn_ = -1;
}

std::string BenchVantorRig::netLines() const {
  return "SET TARNWELL: tarnwell USERNAME: DataCurator PASSWORD: swordfish\nSET VELLNETID: " +
         service_ + "\n";
}

std::string BenchVantorRig::loginLines() const {
  return netLines() + "LOGIN\n";
}

bool BenchVantorRig::writeFile(const std::string &name, const std::string &text) const {
  FILE *f = std::fopen((dir_ + "/" + name).c_str(), "w");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  // Both the byte count and fclose are checked, because fclose can fail to flush buffered text.
  return std::fclose(f) == 0 && ok;
}

bool BenchVantorRig::runVantor(const char *script) const {
  return BenchRunVantor(vantorPath_, dir_, script);
}

bool BenchVantorRig::compareWork(int round, const char *what, const char *script,
                                 const std::function<bool()> &library,
                                 std::vector<double> *ratios) const {
  // A copy of service_ that the lambdas capture.
  const std::string service = service_;
  double toolLogin = 0, baseLogin = 0, tool = 0, base = 0;
  const bool ok =
      BenchTimeBoth(
          round, [&] { return runVantor("login.vtr"); },
          [&] {
            // The library's login alone is a login and a logout, counted good only when TwkErr
            // reports no error.
            if (!BenchLibraryLogin(service)) return false;
            TwkLogout();
            return !TwkErr(nullptr);
          },
          &toolLogin, &baseLogin) &&
      BenchTimeBoth(
          round, [&] { return runVantor(script); }, library, &tool, &base);
  std::printf(
      "round %d: %svantor %.3f s (login alone %.3f s), library %.3f s (login alone %.3f s)\n",
      round, what, tool, toolLogin, base, baseLogin);
  // Added even when a run failed; for example, tool 2.0, toolLogin 0.5, base 1.2 and baseLogin 0.2
  // give 1.5 / 1.0 = 1.5.
  ratios->push_back((tool - toolLogin) / (base - baseLogin));
  return ok;
}

int BenchVantorRig::finish(bool ok) {
  endStandIn(ok);
  const std::string cleanup = "rm -rf '" + dir_ + "'";
  (void)!std::system(cleanup.c_str());
  // Cleared, so that the destructor does not remove the folder again.
  dir_.clear();
  if (!ok) {
    std::fprintf(stderr, "a run failed\n");
    return 1;
  }
  return 0;
}

bool BenchLibrarySetNet(const std::string &service) {
  char errorText[1024];
  // The refusal text goes into errorText and is not used further.
  if (!TwkSetNetEx_("tarnwell", nullptr, nullptr, service.c_str(), 0, errorText,
                    sizeof errorText)) {
    return false;
  }
  TwkSetCacheName_("VantorR");
  return true;
}

bool BenchLibraryLogin(const std::string &service) {
  // The login is tried only when the settings were accepted, and it succeeds when TwkLoginEx
  // answers nonzero.
  return BenchLibrarySetNet(service) && TwkLoginEx("DataCurator", "swordfish", 0x30, -1) != 0;
}
