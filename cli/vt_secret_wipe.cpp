// What a line that carried a secret leaves behind once it has served: its
// bytes in the vector registers that copied it, and in the stack of the
// calls that handled it.
#include <cstddef>

#include "login_secrets.h"
#include "vt_tool.h"

namespace {

// Deeper than the command loop's calls go between two lines, the library's
// login and TLS handshake included.
constexpr size_t kDeadStackBytes = 64 * 1024;

#if defined(__x86_64__)
// The string routines keep pieces of what they copied in registers that
// later code may leave alone for a long time (the AVX-512 ones use the upper
// sixteen, which little else touches).  Every vector register is
// call-clobbered, so nothing of the caller lives in them here.
// clang-format off
#define TW_CLEAR_ZMM(n) "vpxord %%zmm" #n ", %%zmm" #n ", %%zmm" #n "\n\t"
#define TW_CLEAR_XMM(n) "pxor %%xmm" #n ", %%xmm" #n "\n\t"
#define TW_XMM0_15 "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", \
                   "xmm8", "xmm9", "xmm10", "xmm11", "xmm12", "xmm13", "xmm14", "xmm15"
#define TW_XMM16_31 "xmm16", "xmm17", "xmm18", "xmm19", "xmm20", "xmm21", "xmm22", "xmm23", \
                    "xmm24", "xmm25", "xmm26", "xmm27", "xmm28", "xmm29", "xmm30", "xmm31"

__attribute__((target("avx512f"), noinline)) void clearAvx512Registers() {
  __asm__ volatile(
      TW_CLEAR_ZMM(0)  TW_CLEAR_ZMM(1)  TW_CLEAR_ZMM(2)  TW_CLEAR_ZMM(3)
      TW_CLEAR_ZMM(4)  TW_CLEAR_ZMM(5)  TW_CLEAR_ZMM(6)  TW_CLEAR_ZMM(7)
      TW_CLEAR_ZMM(8)  TW_CLEAR_ZMM(9)  TW_CLEAR_ZMM(10) TW_CLEAR_ZMM(11)
      TW_CLEAR_ZMM(12) TW_CLEAR_ZMM(13) TW_CLEAR_ZMM(14) TW_CLEAR_ZMM(15)
      TW_CLEAR_ZMM(16) TW_CLEAR_ZMM(17) TW_CLEAR_ZMM(18) TW_CLEAR_ZMM(19)
      TW_CLEAR_ZMM(20) TW_CLEAR_ZMM(21) TW_CLEAR_ZMM(22) TW_CLEAR_ZMM(23)
      TW_CLEAR_ZMM(24) TW_CLEAR_ZMM(25) TW_CLEAR_ZMM(26) TW_CLEAR_ZMM(27)
      TW_CLEAR_ZMM(28) TW_CLEAR_ZMM(29) TW_CLEAR_ZMM(30) TW_CLEAR_ZMM(31)
      ::: TW_XMM0_15, TW_XMM16_31);
}

__attribute__((target("avx"), noinline)) void clearAvxRegisters() {
  __asm__ volatile("vzeroall" ::: TW_XMM0_15);
}

__attribute__((noinline)) void clearSseRegisters() {
  __asm__ volatile(
      TW_CLEAR_XMM(0)  TW_CLEAR_XMM(1)  TW_CLEAR_XMM(2)  TW_CLEAR_XMM(3)
      TW_CLEAR_XMM(4)  TW_CLEAR_XMM(5)  TW_CLEAR_XMM(6)  TW_CLEAR_XMM(7)
      TW_CLEAR_XMM(8)  TW_CLEAR_XMM(9)  TW_CLEAR_XMM(10) TW_CLEAR_XMM(11)
      TW_CLEAR_XMM(12) TW_CLEAR_XMM(13) TW_CLEAR_XMM(14) TW_CLEAR_XMM(15)
      ::: TW_XMM0_15);
}

#undef TW_CLEAR_ZMM
#undef TW_CLEAR_XMM
#undef TW_XMM0_15
#undef TW_XMM16_31
// clang-format on

void clearVectorRegisters() {
  if (__builtin_cpu_supports("avx512f")) {
    clearAvx512Registers();
  } else if (__builtin_cpu_supports("avx")) {
    clearAvxRegisters();
  } else {
    clearSseRegisters();
  }
}
#else
void clearVectorRegisters() {}
#endif

__attribute__((noinline)) void wipeBelow() {
  char area[kDeadStackBytes];
  LoginWipe(area, sizeof area);
  // The area must count as used, or the wipe of a dying local could go.
  __asm__ volatile("" : : "r"(area) : "memory");
}

}  // namespace

void VtWipeDeadStack() {
  clearVectorRegisters();
  wipeBelow();
}
