// How many descriptors this process has open, for tests that check that a
// call leaves none behind: compare two counts taken the same way.
#ifndef TW_TESTS_OPEN_DESCRIPTORS_H
#define TW_TESTS_OPEN_DESCRIPTORS_H

#include <dirent.h>

// The entries of /proc/self/fd, the listing's own descriptor and "." and
// ".." among them; -1 when it cannot be read.
inline int OpenDescriptorEntries() {
  DIR *d = opendir("/proc/self/fd");
  if (d == nullptr) return -1;
  int n = 0;
  while (readdir(d) != nullptr) n++;
  closedir(d);
  return n;
}

#endif
