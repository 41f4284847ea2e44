#include "launcher_stand_in.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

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
  bool written = f != nullptr && fprintf(f, "%u\n", port) > 0;
  if (f != nullptr && fclose(f) != 0) written = false;
  if (written && rename(tmp.c_str(), path.c_str()) == 0) return true;
  // Said here, or the program would end with status 1 and nothing to show
  // why: its caller (a script or a reader waiting for the port) sees no file.
  const int why = errno;
  fprintf(stderr, "%s: cannot write the port file %s (by way of %s): %s\n",
          program_invocation_short_name, path.c_str(), tmp.c_str(), strerror(why));
  if (f != nullptr) unlink(tmp.c_str());
  return false;
}

}  // namespace peer
