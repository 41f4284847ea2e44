// tw_launcher_peer: the stand-in launcher on its own, for a person trying the
// client by hand.  Prints "port N" once it listens and serves until killed
// (or until --connections have been served).
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iostream>

#include "launcher_scenario.h"

int main(int argc, char **argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  for (const std::string &a : args) {
    if (a == "--help" || a == "-h") {
      std::cout << peer::kLauncherUsage;
      return 0;
    }
  }
  peer::LauncherOptions opts;
  std::string error;
  peer::LauncherConfig config;
  if (!peer::LauncherParseOptions(args, &opts, &error) ||
      !peer::LauncherConfigFromOptions(opts, &config, &error)) {
    std::cerr << "tw_launcher_peer: " << error << "\n" << peer::kLauncherUsage;
    return 2;
  }
  signal(SIGPIPE, SIG_IGN);
  try {
    peer::Launcher launcher(config);
    std::cout << "port " << launcher.port() << std::endl;
    if (!opts.portFile.empty()) std::ofstream(opts.portFile) << launcher.port() << "\n";
    if (opts.connections > 0) {
      while (!launcher.waitServed(opts.connections, 60000)) {
      }
    } else {
      for (;;) pause();
    }
  } catch (const std::exception &e) {
    std::cerr << "tw_launcher_peer: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
