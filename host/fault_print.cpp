// Describes a fault in the system's terms: a signal and its siginfo_t are
// named by the exception code the system would have met for the same fault.
//
// Every text is formatted into the caller's stack: two threads describing
// faults at once never see each other's text.
#include <signal.h>
#include <ucontext.h>

#include <cinttypes>
#include <cstdint>
#include <cstdio>

#include "fault_handler.h"
#include "host_time.h"
#include "host_version.h"

namespace {

constexpr size_t kNameSize = 80;
constexpr size_t kDetailSize = 160;

// Kinds of an access violation, as the system numbers them.
constexpr uint64_t kReadViolation = 0;
constexpr uint64_t kWriteViolation = 1;
constexpr uint64_t kDepViolation = 8;

// x86 page-fault error code: bit 1 a write, bit 4 an instruction fetch.
constexpr unsigned kPageFaultTrap = 14;
constexpr uint64_t kErrWrite = 1u << 1;
constexpr uint64_t kErrFetch = 1u << 4;

// A fault this close to the stack pointer, above or below it, is taken for a
// stack overflow: memory that near is the stack, mapped unless it ran out.
constexpr uintptr_t kStackReach = 64 * 1024;

struct Registers {
  bool known = false;
  uintptr_t pc = 0;
  uintptr_t sp = 0;
  uint64_t trapNo = 0;
  uint64_t errCode = 0;
};

Registers registersOf(const void *context) {
  Registers r;
  if (context == nullptr) return r;
  const auto *uc = static_cast<const ucontext_t *>(context);
#if defined(__x86_64__)
  r.pc = static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_RIP]);
  r.sp = static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_RSP]);
  r.trapNo = static_cast<uint64_t>(uc->uc_mcontext.gregs[REG_TRAPNO]);
  r.errCode = static_cast<uint64_t>(uc->uc_mcontext.gregs[REG_ERR]);
  r.known = true;
#elif defined(__i386__)
  r.pc = static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_EIP]);
  r.sp = static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_ESP]);
  r.trapNo = static_cast<uint64_t>(uc->uc_mcontext.gregs[REG_TRAPNO]);
  r.errCode = static_cast<uint64_t>(uc->uc_mcontext.gregs[REG_ERR]);
  r.known = true;
#else
  (void)uc;
#endif
  return r;
}

// "%p" as the system prints it: the hex digits, upper case, zero-padded to
// the pointer width.
void formatPointer(uintptr_t value, char *buf, size_t size) {
  snprintf(buf, size, "%0*" PRIXPTR, static_cast<int>(2 * sizeof(void *)), value);
}

bool isStackOverflow(const siginfo_t *info, const Registers &regs) {
  if (!regs.known || info->si_code <= 0) return false;
  uintptr_t addr = reinterpret_cast<uintptr_t>(info->si_addr);
  uintptr_t distance = addr > regs.sp ? addr - regs.sp : regs.sp - addr;
  return distance <= kStackReach;
}

struct Description {
  const char *name = nullptr;  // a fixed name, or null for `unknown`
  char unknown[kNameSize] = "";
  bool violation = false;  // access violation or in-page error
  bool inPage = false;
};

Description describe(int signo, const siginfo_t *info, const Registers &regs) {
  Description d;
  int code = info->si_code;
  switch (signo) {
    case SIGSEGV:
      if (isStackOverflow(info, regs)) {
        d.name = "EXCEPTION_STACK_OVERFLOW";
      } else {
        d.name = "EXCEPTION_ACCESS_VIOLATION";
        d.violation = true;
      }
      break;
    case SIGBUS:
      if (code == BUS_ADRALN) {
        d.name = "EXCEPTION_DATATYPE_MISALIGNMENT";
      } else {
        // A mapped file whose page cannot be read in.
        d.name = "EXCEPTION_IN_PAGE_ERROR";
        d.violation = true;
        d.inPage = true;
      }
      break;
    case SIGILL:
      d.name = (code == ILL_PRVOPC || code == ILL_PRVREG) ? "EXCEPTION_PRIV_INSTRUCTION"
                                                          : "EXCEPTION_ILLEGAL_INSTRUCTION";
      break;
    case SIGFPE:
      switch (code) {
        case FPE_INTDIV:
          d.name = "EXCEPTION_INT_DIVIDE_BY_ZERO";
          break;
        case FPE_INTOVF:
          d.name = "EXCEPTION_INT_OVERFLOW";
          break;
        case FPE_FLTDIV:
          d.name = "EXCEPTION_FLT_DIVIDE_BY_ZERO";
          break;
        case FPE_FLTOVF:
          d.name = "EXCEPTION_FLT_OVERFLOW";
          break;
        case FPE_FLTUND:
          d.name = "EXCEPTION_FLT_UNDERFLOW";
          break;
        case FPE_FLTRES:
          d.name = "EXCEPTION_FLT_INEXACT_RESULT";
          break;
        case FPE_FLTINV:
          d.name = "EXCEPTION_FLT_INVALID_OPERATION";
          break;
        case FPE_FLTSUB:
          d.name = "EXCEPTION_ARRAY_BOUNDS_EXCEEDED";
          break;
        default:
          break;
      }
      break;
    case SIGTRAP:
      // x86 reports its breakpoint instruction as a kernel-sent trap.
      if (code == TRAP_BRKPT || code == SI_KERNEL) d.name = "EXCEPTION_BREAKPOINT";
      if (code == TRAP_TRACE) d.name = "EXCEPTION_SINGLE_STEP";
      break;
    default:
      break;
  }
  if (d.name == nullptr) snprintf(d.unknown, sizeof d.unknown, "Unknown exception code %d", signo);
  return d;
}

void violationDetail(const siginfo_t *info, const Registers &regs, char *buf, size_t size) {
  // The kind and address are known only for a page fault that the kernel
  // reported (not for a general-protection fault or a signal that was sent).
  if (info->si_code <= 0 || !regs.known || regs.trapNo != kPageFaultTrap) {
    char addr[2 * sizeof(void *) + 1];
    formatPointer(0, addr, sizeof addr);
    snprintf(buf, size, "%s on address 0x%s with NTSTATUS code %d", "Unknown violation type", addr,
             0);
    return;
  }
  uint64_t kind = (regs.errCode & kErrFetch)   ? kDepViolation
                  : (regs.errCode & kErrWrite) ? kWriteViolation
                                               : kReadViolation;
  const char *kindText = kind == kDepViolation     ? "DEP violation"
                         : kind == kWriteViolation ? "write violation"
                                                   : "read violation";
  char addr[2 * sizeof(void *) + 1];
  formatPointer(reinterpret_cast<uintptr_t>(info->si_addr), addr, sizeof addr);
  // No status of the failed page-in reaches a signal handler: 0.
  snprintf(buf, size, "%s on address 0x%s with NTSTATUS code %d", kindText, addr, 0);
}

}  // namespace

void HostPrintException(const HostExceptionInfo *ep, FILE *stream) {
  if (ep == nullptr || ep->info == nullptr || stream == nullptr) return;
  Registers regs = registersOf(ep->context);
  Description d = describe(ep->signo, ep->info, regs);

  char detail[kDetailSize];
  if (d.violation) {
    violationDetail(ep->info, regs, detail, sizeof detail);
  } else {
    snprintf(detail, sizeof detail, "%s", "No extra error info available");
  }

  uintptr_t pc = regs.known ? regs.pc : 0;
  if (!regs.known && (ep->signo == SIGILL || ep->signo == SIGFPE)) {
    pc = reinterpret_cast<uintptr_t>(ep->info->si_addr);
  }
  char where[2 * sizeof(void *) + 1];
  formatPointer(pc, where, sizeof where);

  HostLogTimeLine(stream);
  fprintf(stream, "%s\n%s at 0x%s: %s\n", VerVersionString(),
          d.name != nullptr ? d.name : d.unknown, where, detail);
}
