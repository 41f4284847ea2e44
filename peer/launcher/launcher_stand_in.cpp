#include "launcher_stand_in.h"

#include <cstdio>

namespace peer {

LauncherConfig LauncherToPort(uint16_t vellPort) {
  LauncherConfig config;
  const std::string port = std::to_string(vellPort);
  config.answer = [port](const std::string &) {
    LauncherAnswer a;
    a.reply = "SUCCESS  " + port + std::string(1, '\0');
    return a;
  };
  return config;
}

bool LauncherWritePortFile(const std::string &path, uint16_t port) {
  const std::string tmp = path + ".tmp";
  FILE *f = fopen(tmp.c_str(), "w");
  if (f == nullptr) return false;
  fprintf(f, "%u\n", port);
  if (fclose(f) != 0) return false;
  return rename(tmp.c_str(), path.c_str()) == 0;
}

}  // namespace peer
