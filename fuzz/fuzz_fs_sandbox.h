// A file-system sandbox for fuzz targets that run code which creates,
// writes, renames and removes files by names that the input chooses (the
// client file actions): with Landlock, every such change is allowed only
// beneath the current directory (the target's scratch folder) and the first
// directory named on the command line (libFuzzer's corpus, where it writes
// new inputs; the seeds after it stay read-only); reading stays allowed
// everywhere.  Standard input becomes /dev/null (no read waits for a
// terminal) and standard output too (libFuzzer reports on standard error).
#ifndef TW_FUZZ_FUZZ_FS_SANDBOX_H
#define TW_FUZZ_FUZZ_FS_SANDBOX_H

#include <fcntl.h>
#include <linux/landlock.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

// Newer than the system's kernel headers; the kernel's answer to the version
// query says whether it knows the right.
#ifndef LANDLOCK_ACCESS_FS_TRUNCATE
#define LANDLOCK_ACCESS_FS_TRUNCATE (1ULL << 14)
#endif

namespace fuzz_sandbox {

// Answers true when the sandbox is in place.
inline bool enter(int argc, char **argv) {
  const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null < 0 || dup2(null, 0) < 0 || dup2(null, 1) < 0) return false;
  close(null);
  const long abi =
      syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
  if (abi < 1) return false;
  uint64_t changes = LANDLOCK_ACCESS_FS_WRITE_FILE | LANDLOCK_ACCESS_FS_REMOVE_DIR |
                     LANDLOCK_ACCESS_FS_REMOVE_FILE | LANDLOCK_ACCESS_FS_MAKE_CHAR |
                     LANDLOCK_ACCESS_FS_MAKE_DIR | LANDLOCK_ACCESS_FS_MAKE_REG |
                     LANDLOCK_ACCESS_FS_MAKE_SOCK | LANDLOCK_ACCESS_FS_MAKE_FIFO |
                     LANDLOCK_ACCESS_FS_MAKE_BLOCK | LANDLOCK_ACCESS_FS_MAKE_SYM;
  if (abi >= 2) changes |= LANDLOCK_ACCESS_FS_REFER;
  if (abi >= 3) changes |= LANDLOCK_ACCESS_FS_TRUNCATE;
  landlock_ruleset_attr attr{};
  attr.handled_access_fs = changes;
  const int ruleset = static_cast<int>(syscall(SYS_landlock_create_ruleset, &attr, sizeof attr, 0));
  if (ruleset < 0) return false;
  auto allow = [&](const char *dir) {
    landlock_path_beneath_attr beneath{};
    beneath.allowed_access = changes;
    beneath.parent_fd = open(dir, O_PATH | O_CLOEXEC | O_DIRECTORY);
    if (beneath.parent_fd < 0) return false;
    const long r = syscall(SYS_landlock_add_rule, ruleset, LANDLOCK_RULE_PATH_BENEATH, &beneath, 0);
    close(beneath.parent_fd);
    return r == 0;
  };
  bool ok = allow(".");
  for (int i = 1; ok && i < argc; i++) {
    struct stat st;
    if (argv[i][0] != '-' && stat(argv[i], &st) == 0 && S_ISDIR(st.st_mode)) {
      ok = allow(argv[i]);
      break;
    }
  }
  ok = ok && prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
       syscall(SYS_landlock_restrict_self, ruleset, 0) == 0;
  close(ruleset);
  return ok;
}

}  // namespace fuzz_sandbox

#endif
