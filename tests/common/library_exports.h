// The dynamic symbols a built shared library defines, as `nm -D
// --defined-only` lists them: its C names, or its mangled C++ names.
#ifndef TW_TESTS_LIBRARY_EXPORTS_H
#define TW_TESTS_LIBRARY_EXPORTS_H

#include <cstdio>
#include <cstring>
#include <set>
#include <string>

inline std::set<std::string> LibraryExports(const char *path, bool cpp = false) {
  std::set<std::string> names;
  const std::string command = std::string("nm -D --defined-only ") + path;
  FILE *p = popen(command.c_str(), "r");
  if (p == nullptr) return names;
  char line[512];
  while (fgets(line, sizeof line, p) != nullptr) {
    char kind[8];
    char name[400];
    // "<address> <kind> <name>"
    if (sscanf(line, "%*s %7s %399s", kind, name) != 2) continue;
    if ((strncmp(name, "_Z", 2) == 0) == cpp) names.insert(name);
  }
  pclose(p);
  return names;
}

#endif
