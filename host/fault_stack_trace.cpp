// Symbolic stack traces of the faulting thread.
//
// Frames come from the unwinder, which steps through the signal frame into
// the code that faulted.  Names and source lines come from the debug
// information and symbol tables of the loaded modules (libbacktrace, where the
// compiler ships it), else from the dynamic symbols (dladdr): a frame that
// neither knows is skipped but counted.
#include <cxxabi.h>
#include <dlfcn.h>
#include <signal.h>
#include <ucontext.h>
#include <unistd.h>
#include <unwind.h>

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dynlib.h"
#include "fault_handler.h"

#if defined(TW_HAVE_LIBBACKTRACE) && __has_include(<backtrace.h>)
#include <backtrace.h>
#define TW_USE_LIBBACKTRACE 1
#else
#define TW_USE_LIBBACKTRACE 0
#endif

namespace {

constexpr int kMaxFrames = 256;

struct FrameList {
  uintptr_t pc[kMaxFrames];
  bool exact[kMaxFrames];  // the pc is the faulting instruction, not a return address
  int count = 0;
};

_Unwind_Reason_Code collectFrame(struct _Unwind_Context *ctx, void *arg) {
  auto *frames = static_cast<FrameList *>(arg);
  if (frames->count >= kMaxFrames) return _URC_END_OF_STACK;
  int beforeInsn = 0;
  uintptr_t pc = _Unwind_GetIPInfo(ctx, &beforeInsn);
  if (pc == 0) return _URC_END_OF_STACK;
  frames->pc[frames->count] = pc;
  frames->exact[frames->count] = beforeInsn != 0;
  frames->count++;
  return _URC_NO_REASON;
}

uintptr_t faultingPc(const HostExceptionInfo *ep) {
  if (ep == nullptr || ep->context == nullptr) return 0;
  const auto *uc = static_cast<const ucontext_t *>(ep->context);
#if defined(__x86_64__)
  return static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__i386__)
  return static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_EIP]);
#else
  (void)uc;
  return 0;
#endif
}

void formatPointer(uintptr_t value, char *buf, size_t size) {
  snprintf(buf, size, "%0*" PRIXPTR, static_cast<int>(2 * sizeof(void *)), value);
}

struct Symbol {
  char name[512] = "";
  bool known = false;
  int line = -1;
  char file[1024] = "";
};

#if TW_USE_LIBBACKTRACE
backtrace_state *symbolState = nullptr;

void ignoreError(void *data, const char *msg, int errnum) {}

int takeLine(void *data, uintptr_t pc, const char *file, int line, const char *function) {
  auto *sym = static_cast<Symbol *>(data);
  if (function == nullptr) return 0;
  // The innermost inlined function comes first: keep it.
  if (!sym->known) {
    snprintf(sym->name, sizeof sym->name, "%s", function);
    sym->known = true;
    if (file != nullptr && line > 0) {
      snprintf(sym->file, sizeof sym->file, "%s", file);
      sym->line = line;
    }
  }
  return 1;
}

void takeSymbol(void *data, uintptr_t pc, const char *name, uintptr_t value, uintptr_t size) {
  auto *sym = static_cast<Symbol *>(data);
  if (name != nullptr && !sym->known) {
    snprintf(sym->name, sizeof sym->name, "%s", name);
    sym->known = true;
  }
}
#endif

bool symbolsReady() {
#if TW_USE_LIBBACKTRACE
  // Made once and kept: the state cannot be freed, and making it again in a
  // later fault would read every module a second time.
  if (symbolState == nullptr)
    symbolState = backtrace_create_state(nullptr, 1, ignoreError, nullptr);
  return symbolState != nullptr;
#else
  return true;
#endif
}

void lookUp(uintptr_t pc, Symbol *sym) {
#if TW_USE_LIBBACKTRACE
  backtrace_pcinfo(symbolState, pc, takeLine, ignoreError, sym);
  if (!sym->known) backtrace_syminfo(symbolState, pc, takeSymbol, ignoreError, sym);
#endif
  if (!sym->known) {
    Dl_info info;
    if (dladdr(reinterpret_cast<void *>(pc), &info) != 0 && info.dli_sname != nullptr) {
      snprintf(sym->name, sizeof sym->name, "%s", info.dli_sname);
      sym->known = true;
    }
  }
  if (sym->known) {
    int status = 0;
    char *plain = abi::__cxa_demangle(sym->name, nullptr, nullptr, &status);
    if (status == 0 && plain != nullptr) snprintf(sym->name, sizeof sym->name, "%s", plain);
    free(plain);
  }
}

}  // namespace

int HostPrintStackTrace(const HostExceptionInfo *ep, FILE *stream) {
  if (stream == nullptr) return 0;
  HostPrintException(ep, stream);

  // This library's own file: its directory is where its symbols are found.
  char searchPath[4096] = "";
  if (DynLibModulePath(reinterpret_cast<const void *>(&HostPrintStackTrace), searchPath,
                       sizeof searchPath)) {
    fprintf(stream, "[Info]: Full DLL path is %s\n", searchPath);
    char *slash = strrchr(searchPath, '/');
    if (slash != nullptr) *slash = '\0';
    fprintf(stream, "[Info]: pdb path is %s\n", searchPath);
  } else {
    fprintf(stream, "[Error]: GetModuleFileName failure\n");
  }

  int pid = static_cast<int>(getpid());
  if (!symbolsReady()) {
    fprintf(stream, "HostPrintStackTrace failure: SymInitialize(0x%" PRIx64 ", %s, 1) \n",
            static_cast<uint64_t>(pid), searchPath[0] != '\0' ? searchPath : "NULL");
    fflush(stdout);
    fflush(stream);
    return 0;
  }

  FrameList frames;
  _Unwind_Backtrace(collectFrame, &frames);
  // Begin at the faulting frame; the frames above it are the handler's own.
  int first = 0;
  uintptr_t fault = faultingPc(ep);
  if (fault != 0) {
    for (int i = 0; i < frames.count; ++i) {
      if (frames.pc[i] == fault) {
        first = i;
        break;
      }
    }
  } else if (frames.count > 0) {
    first = 1;  // no context: begin at the caller
  }

  fprintf(stream, "Begin stack trace for process %d:\n", pid);
  fflush(stdout);
  char imageName[1024] = "";
  for (int i = first, number = 1; i < frames.count; ++i, ++number) {
    uintptr_t pc = frames.pc[i];
    // A return address points after the call: look up the call itself.
    uintptr_t lookupPc = frames.exact[i] ? pc : pc - 1;
    if (i == first) {
      if (!DynLibModulePath(reinterpret_cast<const void *>(lookupPc), imageName,
                            sizeof imageName)) {
        fprintf(stream, "HostPrintStackTrace failure: SymGetModuleInfo64() \n");
      }
    }
    Symbol sym;
    lookUp(lookupPc, &sym);
    if (!sym.known) continue;
    char addr[2 * sizeof(void *) + 1];
    formatPointer(pc, addr, sizeof addr);
    fprintf(stream, "  [%3d] 0x%s %s at line %d in %s\n", number, addr,
            sym.name[0] != '\0' ? sym.name : "(?)", sym.line,
            sym.file[0] != '\0' ? sym.file : "(unknown)");
  }
  fprintf(stream, "End stack trace for process %d\n", pid);
  fprintf(stream, "Tarnwell DLL: %s\n\n", imageName);
  fflush(stream);
  return 1;
}
