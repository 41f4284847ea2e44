// Exception descriptions, stack traces and the process-wide fault handler.
// Faults are met for real in children whose own handler describes them;
// those tests are left out of the sanitizer build, which owns the signals.
#include "fault_handler.h"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/emulation.h"
#include "host_version.h"
#include "support/child_run.h"

namespace {

#if !defined(TW_SANITIZED)
// ---- Faults met on purpose (each in a child) ----

volatile uintptr_t nullAddress = 0;
// Volatile, so the divisor is read at run time and the division is neither folded nor dropped.
volatile int zeroDivisor = 0;

// noinline keeps each crash in its own frame, so the trace test can find crashWriteNull as the
// first frame.
__attribute__((noinline)) void crashWriteNull() {
  *reinterpret_cast<volatile int *>(nullAddress) = 1;
}

__attribute__((noinline)) void crashReadLow() {
  // Reads 0x10, a low address just past null, which the expected text reports as a read violation
  // at that address.
  int v = *reinterpret_cast<volatile int *>(nullAddress + 0x10);
  (void)v;
}

__attribute__((noinline)) void crashExecuteData() {
  void *page = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  memset(page, 0xC3, 4096);  // "ret", never to be run: the page is not executable
  // Calling into a page that is readable and writable but not executable faults on the instruction
  // fetch. The description calls this a DEP violation at that same address.
  reinterpret_cast<void (*)()>(page)();
}

__attribute__((noinline)) void crashDivide() {
  volatile int n = 7 / zeroDivisor;
  (void)n;
}

__attribute__((noinline)) void crashIllegal() {
  // The cases expect this to arrive as an illegal-instruction signal.
  __builtin_trap();
}

__attribute__((noinline)) int recurseForever(int depth) {
  // Each call holds a 512-byte frame and uses it after the recursive call. The call therefore
  // cannot become a jump, and the stack runs out.
  volatile char frame[512];
  frame[0] = static_cast<char>(depth);
  if (depth < 0) return 0;  // never: depth only grows
  return recurseForever(depth + 1) + frame[0];
}

__attribute__((noinline)) void crashOverflow() {
  recurseForever(0);
}

__attribute__((noinline)) void crashSentSegv() {
  // A SIGSEGV sent with kill carries no fault address, so the description cannot tell the kind of
  // violation.
  kill(getpid(), SIGSEGV);
}

// A handler of the child's own: describes the fault (with a trace when
// asked) on standard error and ends the child with status 3.
bool withTrace = false;

// stdio is flushed by hand because _exit does not do it. Exit code 3 tells the parent that this
// handler ran.
void describingHandler(int signo, siginfo_t *info, void *context) {
  HostExceptionInfo ep{signo, info, context};
  if (withTrace) {
    // The "=> n" line records HostPrintStackTrace's answer, which the trace test expects to be 1.
    fprintf(stderr, "=> %d\n", HostPrintStackTrace(&ep, stderr));
  } else {
    HostPrintException(&ep, stderr);
  }
  fflush(stderr);
  _exit(3);
}

void giveAltStack() {
  // A static 256 KiB alternate stack, so the handler can still run once the overflow case has used
  // up the normal stack.
  static char altStack[256 * 1024];
  stack_t ss = {};
  ss.ss_sp = altStack;
  ss.ss_size = sizeof altStack;
  sigaltstack(&ss, nullptr);
}

void installDescribingHandler() {
  giveAltStack();
  struct sigaction sa = {};
  sa.sa_sigaction = describingHandler;
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&sa.sa_mask);
  // Covers the signals the crash functions are expected to raise, plus SIGTRAP.
  for (int sig : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP}) sigaction(sig, &sa, nullptr);
}

#endif  // !TW_SANITIZED

std::string pointerText(uintptr_t v) {
  char buf[32];
  // Zero-padded uppercase hex as wide as a pointer: 0x10 becomes 0000000000000010 on 64 bits, the
  // form the descriptions use for addresses.
  snprintf(buf, sizeof buf, "%0*" PRIXPTR, static_cast<int>(2 * sizeof(void *)), v);
  return buf;
}

// A regex for any such pointer, 16 hex digits on 64 bits.
const std::string kHex = "[0-9A-F]{" + std::to_string(2 * sizeof(void *)) + "}";

#if !defined(TW_SANITIZED)

TEST(HostPrintException, FaultsMetInAChild) {
  TW_SKIP_UNDER_EMULATION(kEmulatorSignalStack);
  struct Case {
    void (*crash)();
    std::string line;  // regex of the line after the version text
  } cases[] = {
      {crashWriteNull, "EXCEPTION_ACCESS_VIOLATION at 0x" + kHex +
                           ": write violation on address 0x" + pointerText(0) +
                           " with NTSTATUS code 0"},
      {crashReadLow, "EXCEPTION_ACCESS_VIOLATION at 0x" + kHex + ": read violation on address 0x" +
                         pointerText(0x10) + " with NTSTATUS code 0"},
      {crashExecuteData, "EXCEPTION_ACCESS_VIOLATION at 0x(" + kHex +
                             "): DEP violation on address 0x\\1 with NTSTATUS code 0"},
      {crashDivide,
       "EXCEPTION_INT_DIVIDE_BY_ZERO at 0x" + kHex + ": No extra error info available"},
      {crashIllegal,
       "EXCEPTION_ILLEGAL_INSTRUCTION at 0x" + kHex + ": No extra error info available"},
      {crashOverflow, "EXCEPTION_STACK_OVERFLOW at 0x" + kHex + ": No extra error info available"},
      // A signal that was sent carries no fault: no kind, no address.
      {crashSentSegv, "EXCEPTION_ACCESS_VIOLATION at 0x" + kHex +
                          ": Unknown violation type on address 0x" + pointerText(0) +
                          " with NTSTATUS code 0"},
  };
  for (const Case &c : cases) {
    ChildOutcome r = RunInChild([&] {
      installDescribingHandler();
      c.crash();
      return 0;
    });
    // Exit code 3 means the child's handler ran. The regex then expects a banner line, the version
    // text and the case's line, and nothing more.
    EXPECT_EQ(r.exitCode, 3) << c.line;
    std::regex expected(
        "--- [^\n]+ ---\n" +
        std::regex_replace(std::string(VerVersionString()), std::regex(R"([()])"), R"(\$&)") +
        "\n" + c.line + "\n");
    EXPECT_TRUE(std::regex_match(r.err, expected)) << r.err << "\nexpected: " << c.line;
  }
}

TEST(HostPrintStackTrace, TraceOfTheFaultingThreadFromTheFaultingFrame) {
  TW_SKIP_UNDER_EMULATION(kEmulatorSignalStack);
  ChildOutcome r = RunInChild([] {
    withTrace = true;
    installDescribingHandler();
    crashWriteNull();
    return 0;
  });
  ASSERT_EQ(r.exitCode, 3) << r.err;
  const std::string exe = std::filesystem::read_symlink("/proc/self/exe").string();
  const std::string pid = "\\d+";
  std::smatch m;
  // The exception line, this program as the module, then the frames.
  std::regex head("EXCEPTION_ACCESS_VIOLATION at 0x(" + kHex + "): write violation[^\n]*\n" +
                  "\\[Info\\]: Full DLL path is " + exe + "\n" + "\\[Info\\]: pdb path is " +
                  std::filesystem::path(exe).parent_path().string() + "\n" +
                  "Begin stack trace for process (" + pid + "):\n");
  ASSERT_TRUE(std::regex_search(r.err, m, head)) << r.err;
  // Group 1 is the fault address and group 2 the child's pid, both reused to check the frames and
  // the closing line.
  const std::string faultAddress = m[1];
  const std::string childPid = m[2];
  const std::string frames = m.suffix();

  // Captures the frame index, address, function, source line and file.
  std::regex frameLine(R"(  \[ *(\d+)\] 0x()" + kHex + R"() (.+) at line (-?\d+) in (.+)\n)");
  std::vector<std::smatch> lines;
  for (auto it = std::sregex_iterator(frames.begin(), frames.end(), frameLine);
       it != std::sregex_iterator(); ++it) {
    lines.push_back(*it);
  }
  ASSERT_GE(lines.size(), 2u) << frames;
  // The first frame is the faulting function at the faulting address.
  EXPECT_EQ(lines[0][1], "1");
  // Frame 1 must sit at the fault address given on the exception line.
  EXPECT_EQ(lines[0][2], faultAddress);
  EXPECT_NE(lines[0][3].str().find("crashWriteNull"), std::string::npos) << frames;
  // Source lines are given where debug information has them, else -1 "(unknown)".
  for (const std::smatch &l : lines) {
    EXPECT_TRUE((l[4] == "-1") == (l[5] == "(unknown)")) << l[0];
  }
  // Its callers follow, up to this test's body (named in full or, in optimised
  // builds, by its member name alone).
  EXPECT_NE(frames.find("TestBody"), std::string::npos) << frames;
  // The trace closes with the pid and a module line, then a blank line, then the handler's "=> 1".
  EXPECT_NE(frames.find("End stack trace for process " + childPid + "\nTarnwell DLL: " + exe +
                        "\n\n=> 1\n"),
            std::string::npos)
      << frames;
}

// ---- The process-wide handler ----

void previousHandler(int signo, siginfo_t *info, void *context) {
  char line[128];
  // Uses snprintf and write rather than stdio inside the signal handler. Exit code 7 marks that
  // this handler was reached.
  int n = snprintf(line, sizeof line, "previous handler: signal %d at %p\n", signo, info->si_addr);
  ssize_t ignored = write(STDERR_FILENO, line, static_cast<size_t>(n));
  (void)ignored;
  _exit(7);
}

void installPrevious() {
  giveAltStack();
  struct sigaction sa = {};
  sa.sa_sigaction = previousHandler;
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&sa.sa_mask);
  // Unlike the describing handler, no SIGTRAP is taken over here.
  for (int sig : {SIGSEGV, SIGBUS, SIGILL, SIGFPE}) sigaction(sig, &sa, nullptr);
}

TEST(HostInstallFaultHandler, ChainsToTheHandlerInstalledBefore) {
  struct Case {
    void (*crash)();
    int signo;
  } cases[] = {{crashWriteNull, SIGSEGV}, {crashDivide, SIGFPE}, {crashIllegal, SIGILL}};
  for (const Case &c : cases) {
    ChildOutcome r = RunInChild([&] {
      installPrevious();
      // The installer answers the handler it replaces, which must be previousHandler.
      void *prev = HostInstallFaultHandler();
      if (prev != reinterpret_cast<void *>(previousHandler)) return 1;
      // A second call changes nothing: the handler never chains to itself.
      if (HostInstallFaultHandler() != prev) return 2;
      struct sigaction now;
      sigaction(c.signo, nullptr, &now);
      // Exit code 4 if the previous handler is still in place or the new one lacks SA_ONSTACK.
      if (now.sa_sigaction == previousHandler || (now.sa_flags & SA_ONSTACK) == 0) return 4;
      c.crash();
      return 0;
    });
    // Exit code 7 shows the fault passed through the new handler to the one installed before it.
    EXPECT_EQ(r.exitCode, 7) << c.signo << " " << r.err;
    EXPECT_EQ(r.err.rfind("previous handler: signal " + std::to_string(c.signo), 0), 0u) << r.err;
  }
}

TEST(HostInstallFaultHandler, StackOverflowReachesTheHandler) {
  ChildOutcome r = RunInChild([] {
    struct sigaction sa = {};
    sa.sa_sigaction = previousHandler;
    sa.sa_flags = SA_SIGINFO;  // not on an alternate stack of its own
    sigemptyset(&sa.sa_mask);
    sigaction(SIGSEGV, &sa, nullptr);
    HostInstallFaultHandler();  // gives this thread an alternate stack
    crashOverflow();
    return 0;
  });
  EXPECT_EQ(r.exitCode, 7) << r.err;
  // 11 is SIGSEGV's number on Linux. The overflow's fault reached the chain even though the normal
  // stack was exhausted.
  EXPECT_EQ(r.err.rfind("previous handler: signal 11", 0), 0u) << r.err;
}

TEST(HostInstallFaultHandler, WithoutAHandlerBeforeTheFaultEndsTheProcess) {
  struct Case {
    void (*crash)();
    int signo;
  } cases[] = {{crashWriteNull, SIGSEGV}, {crashSentSegv, SIGSEGV}, {crashDivide, SIGFPE}};
  for (const Case &c : cases) {
    ChildOutcome r = RunInChild([&] {
      // With the default disposition there is nothing to chain to, so the installer must answer
      // null.
      signal(c.signo, SIG_DFL);
      if (HostInstallFaultHandler() != nullptr) return 1;
      c.crash();
      return 0;
    });
    // The child must be killed by the same signal and print nothing once emulator notes are
    // removed.
    EXPECT_FALSE(r.exited) << c.signo;
    EXPECT_EQ(r.termSignal, c.signo);
    EXPECT_EQ(WithoutEmulatorNotes(r.err), "");
  }
}

#else

TEST(HostInstallFaultHandler, SanitizerBuildInstallsNothing) {
  struct sigaction before;
  sigaction(SIGSEGV, nullptr, &before);
  // The sanitizer build must answer null and leave SIGSEGV's handler as it was.
  EXPECT_EQ(HostInstallFaultHandler(), nullptr);
  struct sigaction after;
  sigaction(SIGSEGV, nullptr, &after);
  EXPECT_EQ(before.sa_sigaction, after.sa_sigaction);
}

#endif

// ---- Descriptions of signals handed over without a fault ----

std::string describe(int signo, int code, void *addr) {
  // A zeroed siginfo with only signal, code and address set, and no context, stands for a signal
  // handed over without a live fault.
  siginfo_t info = {};
  info.si_signo = signo;
  info.si_code = code;
  info.si_addr = addr;
  HostExceptionInfo ep{signo, &info, nullptr};
  char *buf = nullptr;
  size_t len = 0;
  // open_memstream collects the output in buf, and len is final only after fclose.
  FILE *f = open_memstream(&buf, &len);
  HostPrintException(&ep, f);
  fclose(f);
  std::string text(buf, len);
  free(buf);
  // Everything up to and including the version line is dropped. If that line is missing, the whole
  // text is kept, so a failed comparison shows it.
  size_t version = text.find(std::string(VerVersionString()) + "\n");
  return version == std::string::npos ? text
                                      : text.substr(version + strlen(VerVersionString()) + 1);
}

// SIGFPE and SIGILL report the given address 0x1234, while the SIGBUS, SIGTRAP, SIGUSR1 and
// SIGSEGV cases expect a zero address.
TEST(HostPrintException, NamesBySignalAndCode) {
  void *at = reinterpret_cast<void *>(0x1234);
  const std::string atText = "0x" + pointerText(0x1234);
  const std::string none = ": No extra error info available\n";
  struct Case {
    int signo;
    int code;
    std::string expected;
  } cases[] = {
      {SIGFPE, FPE_INTDIV, "EXCEPTION_INT_DIVIDE_BY_ZERO at " + atText + none},
      {SIGFPE, FPE_INTOVF, "EXCEPTION_INT_OVERFLOW at " + atText + none},
      {SIGFPE, FPE_FLTDIV, "EXCEPTION_FLT_DIVIDE_BY_ZERO at " + atText + none},
      {SIGFPE, FPE_FLTOVF, "EXCEPTION_FLT_OVERFLOW at " + atText + none},
      {SIGFPE, FPE_FLTUND, "EXCEPTION_FLT_UNDERFLOW at " + atText + none},
      {SIGFPE, FPE_FLTRES, "EXCEPTION_FLT_INEXACT_RESULT at " + atText + none},
      {SIGFPE, FPE_FLTINV, "EXCEPTION_FLT_INVALID_OPERATION at " + atText + none},
      {SIGFPE, FPE_FLTSUB, "EXCEPTION_ARRAY_BOUNDS_EXCEEDED at " + atText + none},
      {SIGILL, ILL_ILLOPC, "EXCEPTION_ILLEGAL_INSTRUCTION at " + atText + none},
      {SIGILL, ILL_PRVOPC, "EXCEPTION_PRIV_INSTRUCTION at " + atText + none},
      {SIGBUS, BUS_ADRALN, "EXCEPTION_DATATYPE_MISALIGNMENT at 0x" + pointerText(0) + none},
      {SIGTRAP, TRAP_BRKPT, "EXCEPTION_BREAKPOINT at 0x" + pointerText(0) + none},
      {SIGTRAP, TRAP_TRACE, "EXCEPTION_SINGLE_STEP at 0x" + pointerText(0) + none},
      {SIGUSR1, SI_USER,
       "Unknown exception code " + std::to_string(SIGUSR1) + " at 0x" + pointerText(0) + none},
      // Without the faulting context the kind of the violation is unknown.
      {SIGSEGV, SEGV_MAPERR,
       "EXCEPTION_ACCESS_VIOLATION at 0x" + pointerText(0) +
           ": Unknown violation type on address 0x" + pointerText(0) + " with NTSTATUS code 0\n"},
      {SIGBUS, BUS_OBJERR,
       "EXCEPTION_IN_PAGE_ERROR at 0x" + pointerText(0) + ": Unknown violation type on address 0x" +
           pointerText(0) + " with NTSTATUS code 0\n"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(describe(c.signo, c.code, at), c.expected) << c.signo << "/" << c.code;
  }
}

// A null record and a record without siginfo both write nothing, and a trace with no stream
// answers 0.
TEST(HostPrintException, NothingWithoutARecordOrStream) {
  char *buf = nullptr;
  size_t len = 0;
  FILE *f = open_memstream(&buf, &len);
  HostPrintException(nullptr, f);
  HostExceptionInfo noRecord{SIGSEGV, nullptr, nullptr};
  HostPrintException(&noRecord, f);
  fclose(f);
  EXPECT_EQ(len, 0u);
  free(buf);
  EXPECT_EQ(HostPrintStackTrace(&noRecord, nullptr), 0);
}

__attribute__((noinline)) int traceHere(FILE *f) {
  // Signal 0 and no siginfo give a trace of the caller's stack with no exception line.
  HostExceptionInfo none{0, nullptr, nullptr};
  return HostPrintStackTrace(&none, f);
}

TEST(HostPrintStackTrace, WithoutAFaultTracesTheCaller) {
  char *buf = nullptr;
  size_t len = 0;
  FILE *f = open_memstream(&buf, &len);
  int rc = traceHere(f);
  fclose(f);
  std::string text(buf, len);
  free(buf);
  EXPECT_EQ(rc, 1);
  EXPECT_EQ(text.find("EXCEPTION_"), std::string::npos) << text;
  std::smatch m;
  ASSERT_TRUE(std::regex_search(
      text, m, std::regex("Begin stack trace for process " + std::to_string(getpid()) + ":\n")))
      << text;
  std::string frames = m.suffix();
  // The first frame's index is right-aligned in three places, as "[  1]".
  EXPECT_EQ(frames.rfind("  [  1] 0x", 0), 0u) << frames;
  EXPECT_NE(frames.find("traceHere"), std::string::npos) << frames;
  EXPECT_NE(frames.find("End stack trace for process " + std::to_string(getpid()) + "\n"),
            std::string::npos);
}

}  // namespace
