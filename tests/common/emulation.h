// Whether this test program runs under a user-mode emulator (the x86 suite
// on a kernel that cannot run i386 programs itself, through qemu-user
// registered with binfmt_misc) rather than on the processor.  A few tests
// check what such an emulator does not give: the processor's own identity,
// the machine context of a fault as the kernel gives it.  They are skipped
// there, saying why, and still run natively.
//
// How it is told: the emulator is a program of the host's own kind that the
// kernel runs in this program's stead, so the file the kernel runs for this
// thread is a 64-bit ELF file although this code is 32-bit.  /proc/self/exe
// cannot tell (the emulator answers it with the emulated program), so the
// thread's own entry under /proc/self/task is read, which the emulator
// passes through.  Natively the kernel runs this very file: the answer
// cannot be yes there, whatever the kernel, the personality or the binfmt
// entries registered.
#ifndef TW_TESTS_EMULATION_H
#define TW_TESTS_EMULATION_H

#include <elf.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

// The ELF machine of the program that runs this one's code in its stead
// (EM_X86_64 for qemu-i386 on an x86-64 host); 0 when none does, as
// natively, or when this is not a 32-bit program.
inline int EmulatorMachine() {
#if defined(__i386__)
  static const int machine = [] {
    char path[64];
    snprintf(path, sizeof path, "/proc/self/task/%ld/exe", static_cast<long>(syscall(SYS_gettid)));
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    Elf64_Ehdr header;
    const bool read64 = read(fd, &header, sizeof header) == static_cast<ssize_t>(sizeof header) &&
                        memcmp(header.e_ident, ELFMAG, SELFMAG) == 0 &&
                        header.e_ident[EI_CLASS] == ELFCLASS64;
    close(fd);
    return read64 ? static_cast<int>(header.e_machine) : 0;
  }();
  return machine;
#else
  return 0;
#endif
}

inline bool RunsUnderEmulation() {
  return EmulatorMachine() != 0;
}

// Why a test whose signal handler does real work is skipped: the emulator
// (qemu-user 7.2) hands an i386 signal handler a stack aligned to 8 bytes,
// where the kernel gives the 16 that compiled code relies on, and the
// handler's vector spills fault there.
inline const char kEmulatorSignalStack[] =
    "signal handlers run on a stack aligned to 8 bytes, not 16, and their vector code faults";

// Why a test that signals a thread of a process with several is skipped:
// after the handler, the emulator (qemu-user 7.2) resumes an i386 thread
// with another thread's thread pointer, so pthread_self() changes, a join
// of that other thread fails with EDEADLK, and a recursive lock the thread
// already holds no longer counts as its own: taking it again waits for
// ever.
inline const char kEmulatorSignalThread[] =
    "a thread that took a signal resumes with another thread's thread pointer";

// Standard error of a child without the line that the emulator itself
// writes when the emulated program dies of a signal ("qemu: uncaught target
// signal 11 (Segmentation fault) - core dumped"); natively, all of it.
inline std::string WithoutEmulatorNotes(const std::string &err) {
  if (!RunsUnderEmulation()) return err;
  std::string kept;
  size_t from = 0;
  while (from < err.size()) {
    size_t end = err.find('\n', from);
    end = end == std::string::npos ? err.size() : end + 1;
    const std::string line = err.substr(from, end - from);
    if (line.rfind("qemu: uncaught target signal ", 0) != 0) kept += line;
    from = end;
  }
  return kept;
}

// Skips the calling test under emulation, giving the reason (a stream
// expression: "what the emulator lacks").
#define TW_SKIP_UNDER_EMULATION(reason)                                      \
  do {                                                                       \
    if (RunsUnderEmulation()) GTEST_SKIP() << "under emulation: " << reason; \
  } while (0)

#endif
