// Reading and decoding the processor's CPUID leaves.
#include "host_cpuid.h"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#define TW_HAVE_CPUID 1
#endif

namespace {

struct VendorName {
  const char *text;
  int code;
};

// Twelve-character vendor strings as CPUID leaf 0 spells them, trailing spaces included;
// CpuIdVendorCode compares exactly 12 bytes, so no terminator takes part.
const VendorName kVendors[] = {
    {"GenuineIntel", CPU_VENDOR_INTEL},     {"AuthenticAMD", CPU_VENDOR_AMD},
    {"CyrixInstead", CPU_VENDOR_CYRIX},     {"NexGenDriven", CPU_VENDOR_NEXGEN},
    {"GenuineTMx86", CPU_VENDOR_TRANSMETA}, {"UMC UMC UMC ", CPU_VENDOR_UMC},
    {"CentaurHauls", CPU_VENDOR_CENTAUR},   {"RiseRiseRise", CPU_VENDOR_RISE},
    {"SiS SiS SiS ", CPU_VENDOR_SIS},       {"Geode by NSC", CPU_VENDOR_NSC},
};

#ifdef TW_HAVE_CPUID
// Zero-initialised so every register field is defined; only built for x86 targets.
CpuIdRegs readLeaf(uint32_t leaf, uint32_t subleaf) {
  CpuIdRegs r{};
  __cpuid_count(leaf, subleaf, r.eax, r.ebx, r.ecx, r.edx);
  return r;
}
#endif

// Leaf counts come from the processor and are capped at the array capacity; the 64-bit parameter
// lets a reported maximum of 0xffffffff plus one not wrap to zero.
int clampLeaves(uint64_t n) {
  return n > CPUID_MAX_LEAVES ? CPUID_MAX_LEAVES : static_cast<int>(n);
}

// Packs the registers in eax, ebx, ecx, edx order, 16 bytes, the order the brand leaves use.
void copyRegs(char *out, const CpuIdRegs &r) {
  memcpy(out, &r.eax, 4);
  memcpy(out + 4, &r.ebx, 4);
  memcpy(out + 8, &r.ecx, 4);
  memcpy(out + 12, &r.edx, 4);
}

}  // namespace

// Reads 12 bytes of vendor; a name missing from the table yields CPU_VENDOR_UNKNOWN.
int CpuIdVendorCode(const char *vendor) {
  for (const VendorName &v : kVendors) {
    if (memcmp(vendor, v.text, 12) == 0) return v.code;
  }
  return CPU_VENDOR_UNKNOWN;
}

bool CpuIdReadRaw(CpuIdRaw *raw) {
  // Cleared first, so arrays not read keep zero counts and a false return leaves zero counts
  // throughout.
  memset(raw, 0, sizeof *raw);
#ifdef TW_HAVE_CPUID
#if defined(__i386__)
  // On x86 __get_cpuid_max answers 0 when the ID flag of EFLAGS cannot be
  // toggled: the processor has no CPUID and must not be asked.
  if (__get_cpuid_max(0, nullptr) == 0) return false;
#endif
  // Leaf 0 EAX is the highest basic leaf, so the count is one more: a maximum of 0x16 reads 23
  // leaves, subject to the cap.
  raw->numBasic = clampLeaves(uint64_t{readLeaf(0, 0).eax} + 1);
  for (int i = 0; i < raw->numBasic; i++) raw->basic[i] = readLeaf(i, 0);

  uint32_t maxExt = readLeaf(0x80000000u, 0).eax;
  // Masking off the top bit turns a maximum such as 0x80000008 into 8, so leaves 0x80000000
  // through 0x80000008, nine in all, are read.
  raw->numExtended = clampLeaves((maxExt & 0x7fffffffu) + 1);
  for (int i = 0; i < raw->numExtended; i++) raw->extended[i] = readLeaf(0x80000000u + i, 0);

  // Subleaves of leaf 4 are read until the cache type in EAX bits 4:0 is zero or the array is
  // full.
  if (raw->numBasic > 3) {
    while (raw->numCache < CPUID_MAX_SUBLEAVES) {
      CpuIdRegs r = readLeaf(4, raw->numCache);
      if ((r.eax & 0x1f) == 0) break;
      raw->cache[raw->numCache++] = r;
    }
  }
  // Leaf 11 needs at least 11 leaves below it; a subleaf with EBX zero ends the list of levels.
  if (raw->numBasic > 10) {
    while (raw->numTopology < CPUID_MAX_SUBLEAVES) {
      CpuIdRegs r = readLeaf(11, raw->numTopology);
      if (r.ebx == 0) break;
      raw->topology[raw->numTopology++] = r;
    }
  }
  return true;
#else
  return false;
#endif
}

// With raw null the processor is read here; 1 is returned only when that read fails, otherwise 0,
// even when no basic leaf exists and info holds only the counts.
int CpuIdIdentify(const CpuIdRaw *raw, CpuIdInfo *info) {
  memset(info, 0, sizeof *info);
  CpuIdRaw own;
  if (raw == nullptr) {
    if (!CpuIdReadRaw(&own)) return 1;
    raw = &own;
  }
  info->numBasic = raw->numBasic;
  info->numExtended = raw->numExtended;
  if (raw->numBasic < 1) return 0;

  const CpuIdRegs &leaf0 = raw->basic[0];
  // The vendor text runs through EBX, EDX, ECX, not register order.
  memcpy(info->vendor, &leaf0.ebx, 4);
  memcpy(info->vendor + 4, &leaf0.edx, 4);
  memcpy(info->vendor + 8, &leaf0.ecx, 4);
  info->vendor[12] = '\0';
  info->vendorCode = CpuIdVendorCode(info->vendor);
  bool intel = info->vendorCode == CPU_VENDOR_INTEL;
  bool amd = info->vendorCode == CPU_VENDOR_AMD;

  if (raw->numBasic > 1) {
    uint32_t eax = raw->basic[1].eax;
    info->signature = eax;
    // Example: EAX 0x00800F11 gives family 15, model 1, stepping 1; as AMD, extFamily is 15 + 8 =
    // 23 and extModel stays 1, since bits 19:16 are zero.
    info->family = (eax >> 8) & 0xf;
    info->model = (eax >> 4) & 0xf;
    info->stepping = eax & 0xf;
    info->extFamily = info->family;
    if ((intel || amd) && info->family == 15) info->extFamily += static_cast<int>(eax >> 20);
    info->extModel = info->model;
    if ((intel && (info->family == 6 || info->family == 15)) || (amd && info->family == 15)) {
      info->extModel += static_cast<int>((eax >> 16) & 0xf) << 4;
    }
  }

  // Leaves 0x80000002-4 hold the brand, 16 bytes each, padded with NULs.
  if (raw->numExtended >= 5) {
    // One byte beyond the 48 of brand text holds a forced terminator, because the leaves need not
    // end with a NUL.
    char brand[49];
    copyRegs(brand, raw->extended[2]);
    copyRegs(brand + 16, raw->extended[3]);
    copyRegs(brand + 32, raw->extended[4]);
    brand[48] = '\0';
    const char *p = brand;
    while (*p == ' ') p++;
    memcpy(info->brand, p, strlen(p) + 1);
  }

  // Left null for vendors other than Intel and AMD.
  info->codename = CpuIdCodename(info->vendorCode, info->family, info->extFamily, info->model,
                                 info->extModel, info->stepping);
  return 0;
}

#undef TW_HAVE_CPUID
