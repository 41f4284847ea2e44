// Processor identification from the CPUID instruction: vendor, family,
// model, brand string and codename.
//
// The raw register values are kept apart from their decoding so that the
// decoding can be fed recorded data (CpuIdIdentify with a CpuIdRaw).
#ifndef TW_HOST_CPUID_H
#define TW_HOST_CPUID_H

#include <cstdint>

constexpr int CPUID_MAX_LEAVES = 32;
constexpr int CPUID_MAX_SUBLEAVES = 16;

// Registers of one CPUID call, in the order eax, ebx, ecx, edx.
struct CpuIdRegs {
  uint32_t eax, ebx, ecx, edx;
};

// What the processor answered.  basic[i] is leaf i, extended[i] is leaf
// 0x80000000 + i, each with sub-leaf 0; cache[] are the sub-leaves of leaf 4
// before the first whose cache type is 0, topology[] those of leaf 11 before
// the first whose ebx is 0.
struct CpuIdRaw {
  int numBasic;     // 0 .. CPUID_MAX_LEAVES
  int numExtended;  // 0 .. CPUID_MAX_LEAVES
  int numCache;     // 0 .. CPUID_MAX_SUBLEAVES
  int numTopology;  // 0 .. CPUID_MAX_SUBLEAVES
  CpuIdRegs basic[CPUID_MAX_LEAVES];
  CpuIdRegs extended[CPUID_MAX_LEAVES];
  CpuIdRegs cache[CPUID_MAX_SUBLEAVES];
  CpuIdRegs topology[CPUID_MAX_SUBLEAVES];
};

enum CpuVendor : int {
  CPU_VENDOR_UNKNOWN = 0,
  CPU_VENDOR_INTEL = 1,
  CPU_VENDOR_AMD = 2,
  CPU_VENDOR_CYRIX = 3,
  CPU_VENDOR_NEXGEN = 4,
  CPU_VENDOR_TRANSMETA = 5,
  CPU_VENDOR_UMC = 6,
  CPU_VENDOR_CENTAUR = 7,
  CPU_VENDOR_RISE = 8,
  CPU_VENDOR_SIS = 9,
  CPU_VENDOR_NSC = 10,
};

struct CpuIdInfo {
  char vendor[13];     // 12 characters of leaf 0 (ebx, edx, ecx)
  char brand[49];      // leaves 0x80000002-4, leading blanks removed; may be empty
  int vendorCode;      // CpuVendor
  int family;          // eax of leaf 1, bits 8-11
  int model;           // bits 4-7
  int stepping;        // bits 0-3
  int extFamily;       // family, plus eax >> 20 for Intel and AMD family 15
  int extModel;        // model, with bits 16-19 as its high nibble where they count
  uint32_t signature;  // eax of leaf 1
  int numBasic;
  int numExtended;
  const char *codename;  // static text from the codename tables, or null
};

// Reads the processor's CPUID leaves.  Answers false (raw zeroed) when the
// processor has no CPUID instruction, which only an x86 build can meet.
bool CpuIdReadRaw(CpuIdRaw *raw);

// Decodes raw (or, when raw is null, what CpuIdReadRaw reads) into *info.
// Answers 0, or 1 when the processor has no CPUID instruction.
int CpuIdIdentify(const CpuIdRaw *raw, CpuIdInfo *info);

// The vendor code of a 12-character vendor string (0 when unknown).
int CpuIdVendorCode(const char *vendor);

// The codename that the Intel or AMD table gives these numbers; null for
// other vendors.
const char *CpuIdCodename(int vendorCode, int family, int extFamily, int model, int extModel,
                          int stepping);

#endif
