// Decoding of recorded CPUID data: vendors, families, models and codenames.
#include "host_cpuid.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <string>

#include "common/emulation.h"
#include "host_ident.h"

namespace {

// Raw data as a processor with this vendor, leaf-1 eax and brand answers.
CpuIdRaw makeRaw(const char *vendor, uint32_t eax1, const char *brand = nullptr) {
  CpuIdRaw raw{};
  // Zero-filled, so every leaf not set below reads as zero; numBasic 2 counts leaves 0 and 1.
  raw.numBasic = 2;
  // The twelve vendor characters go to ebx, edx and ecx in that order, four each, as leaf 0
  // returns them.
  memcpy(&raw.basic[0].ebx, vendor, 4);
  memcpy(&raw.basic[0].edx, vendor + 4, 4);
  memcpy(&raw.basic[0].ecx, vendor + 8, 4);
  // Leaf 0's eax gives the highest basic leaf, 1, which agrees with numBasic.
  raw.basic[0].eax = 1;
  // Leaf 1's eax is the signature that CpuIdIdentify splits into stepping, model, family and their
  // extended parts.
  raw.basic[1].eax = eax1;
  if (brand != nullptr) {
    // The buffer is zero-filled, so a shorter brand ends with a terminator. strnlen caps the copy
    // at 48, so a 48-byte brand fills the buffer with none.
    char text[48] = {};
    memcpy(text, brand, strnlen(brand, 48));
    // Five extended leaves, 0x80000000 to 0x80000004: the first reports 0x80000004 as the highest,
    // and the brand sits at indices 2 to 4.
    raw.numExtended = 5;
    raw.extended[0].eax = 0x80000004u;
    for (int leaf = 0; leaf < 3; leaf++) {
      CpuIdRegs &r = raw.extended[2 + leaf];
      // Each brand leaf carries sixteen bytes in eax, ebx, ecx, edx order.
      memcpy(&r.eax, text + leaf * 16, 4);
      memcpy(&r.ebx, text + leaf * 16 + 4, 4);
      memcpy(&r.ecx, text + leaf * 16 + 8, 4);
      memcpy(&r.edx, text + leaf * 16 + 12, 4);
    }
  }
  return raw;
}

// One row per recorded signature: the fields expected after decoding eax1 under that vendor.
struct CpuCase {
  const char *name;
  const char *vendor;
  uint32_t eax1;
  int vendorCode;
  int family, model, stepping, extFamily, extModel;
  const char *codename;  // null: none
};

// Worked row: 0x000A0671 has stepping 1 (bits 0-3), model 7 (bits 4-7), family 6 (bits 8-11) and
// extended model 0xA, so extModel is 0xA * 16 + 7 = 167. For family 15 the extended family adds
// bits 20-27: 0x01210F41 gives 15 + 0x12 = 33, and extModel 1 * 16 + 4 = 20.
const CpuCase kCpuCases[] = {
    {"Intel family 6 model 167", "GenuineIntel", 0x000A0671, 1, 6, 7, 1, 6, 167, "Rocket Lake"},
    {"equal scores: the later row", "GenuineIntel", 0x000906EA, 1, 6, 14, 10, 6, 158,
     "Coffee Lake"},
    {"Bay Trail and Moorefield share 55", "GenuineIntel", 0x00030678, 1, 6, 7, 8, 6, 55,
     "Moorefield"},
    {"no extended model matches", "GenuineIntel", 0x000F06B0, 1, 6, 11, 0, 6, 251,
     "Clearwater Forest"},
    {"the model column", "GenuineIntel", 0x000006F6, 1, 6, 15, 6, 6, 15, "Merom"},
    {"spelling kept", "GenuineIntel", 0x000806F8, 1, 6, 15, 8, 6, 143, "Saphire Rapids"},
    {"brackets kept", "GenuineIntel", 0x000206D7, 1, 6, 13, 7, 6, 45, "Sandy Bridge-E[NP]"},
    {"family 15 model 3", "GenuineIntel", 0x00000F34, 1, 15, 3, 4, 15, 3, "Prescott"},
    {"family 15 model 6", "GenuineIntel", 0x00000F65, 1, 15, 6, 5, 15, 6, "Presler"},
    {"family 15 adds eax >> 20", "GenuineIntel", 0x01210F41, 1, 15, 4, 1, 33, 20, "Prescott"},
    {"Intel family 5 keeps its model", "GenuineIntel", 0x00010543, 1, 5, 4, 3, 5, 4, "Prescott"},
    {"AMD family 17h model 1", "AuthenticAMD", 0x00800F11, 2, 15, 1, 1, 23, 1, "Raven Ridge"},
    {"AMD family 19h model 21h", "AuthenticAMD", 0x00A20F10, 2, 15, 1, 0, 25, 33, "Zen 3"},
    {"AMD family 17h model 71h", "AuthenticAMD", 0x00870F10, 2, 15, 1, 0, 23, 113, "Matisse"},
    {"AMD family 17h model 18h", "AuthenticAMD", 0x00810F81, 2, 15, 8, 1, 23, 24, "Picasso"},
    {"AMD family 6 ignores the high bits", "AuthenticAMD", 0x00010662, 2, 6, 6, 2, 6, 6, "Matisse"},
    {"another vendor has no codename", "CentaurHauls", 0x000006F2, 7, 6, 15, 2, 6, 15, nullptr},
    {"an unknown vendor", "HygonGenuine", 0x00900F11, 0, 15, 1, 1, 15, 1, nullptr},
};

TEST(CpuIdTest, RecordedProcessorsDecodeToTheirNumbersAndCodenames) {
  for (const CpuCase &c : kCpuCases) {
    SCOPED_TRACE(c.name);
    CpuIdRaw raw = makeRaw(c.vendor, c.eax1);
    CpuIdInfo info;
    ASSERT_EQ(CpuIdIdentify(&raw, &info), 0);
    EXPECT_STREQ(info.vendor, c.vendor);
    EXPECT_EQ(info.vendorCode, c.vendorCode);
    EXPECT_EQ(info.signature, c.eax1);
    EXPECT_EQ(info.family, c.family);
    EXPECT_EQ(info.model, c.model);
    EXPECT_EQ(info.stepping, c.stepping);
    EXPECT_EQ(info.extFamily, c.extFamily);
    EXPECT_EQ(info.extModel, c.extModel);
    // The other vendors, listed or not, get no codename, so null is checked apart from the text.
    if (c.codename == nullptr) {
      EXPECT_EQ(info.codename, nullptr);
    } else {
      ASSERT_NE(info.codename, nullptr);
      EXPECT_STREQ(info.codename, c.codename);
    }
  }
}

TEST(CpuIdTest, VendorCodes) {
  // Each code belongs to the exact twelve-character text. Case matters, so lower-case genuineintel
  // and any unlisted vendor give 0.
  const std::map<std::string, int> vendors = {
      {"GenuineIntel", 1}, {"AuthenticAMD", 2},  {"CyrixInstead", 3}, {"NexGenDriven", 4},
      {"GenuineTMx86", 5}, {"UMC UMC UMC ", 6},  {"CentaurHauls", 7}, {"RiseRiseRise", 8},
      {"SiS SiS SiS ", 9}, {"Geode by NSC", 10}, {"genuineintel", 0}, {"VIA VIA VIA ", 0},
  };
  for (const auto &[text, code] : vendors) EXPECT_EQ(CpuIdVendorCode(text.c_str()), code) << text;
}

TEST(CpuIdTest, BrandNeedsLeafFourAndLosesLeadingBlanks) {
  // The two leading blanks must be gone from the stored brand.
  CpuIdRaw raw =
      makeRaw("GenuineIntel", 0x000A0671, "  11th Gen Intel(R) Core(TM) i7-11700K @ 3.60GHz");
  CpuIdInfo info;
  ASSERT_EQ(CpuIdIdentify(&raw, &info), 0);
  EXPECT_STREQ(info.brand, "11th Gen Intel(R) Core(TM) i7-11700K @ 3.60GHz");
  // numExtended is passed through from the raw data.
  EXPECT_EQ(info.numExtended, 5);

  // With only four extended leaves the brand is incomplete, and brand stays empty.
  raw.numExtended = 4;  // leaf 0x80000004 missing
  ASSERT_EQ(CpuIdIdentify(&raw, &info), 0);
  EXPECT_STREQ(info.brand, "");

  // A brand that fills all 48 bytes has no terminator of its own.
  std::string full(48, 'x');
  raw = makeRaw("GenuineIntel", 0x000A0671, full.c_str());
  ASSERT_EQ(CpuIdIdentify(&raw, &info), 0);
  // The decoded brand must still stop after its 48 characters.
  EXPECT_EQ(std::string(info.brand), full);
}

TEST(CpuIdTest, ProcessorTextJoinsBrandAndCodename) {
  // Runs of spaces and tabs in the brand collapse to single blanks, and the codename for this
  // signature follows in parentheses.
  CpuIdRaw raw = makeRaw("GenuineIntel", 0x000406F1, "Intel(R)  Xeon(R)\tCPU \t E5-2686 v4");
  CpuIdInfo info;
  ASSERT_EQ(CpuIdIdentify(&raw, &info), 0);
  char text[HOST_INFO_TEXT_SIZE];
  HostCpuText(&info, text, sizeof text);
  EXPECT_STREQ(text, "Intel(R) Xeon(R) CPU E5-2686 v4 (Broadwell)");

  // With no codename, as for this Centaur row, the text is the brand alone.
  raw = makeRaw("CentaurHauls", 0x000006F2, "VIA Nano");
  ASSERT_EQ(CpuIdIdentify(&raw, &info), 0);
  HostCpuText(&info, text, sizeof text);
  EXPECT_STREQ(text, "VIA Nano");

  // Ten bytes hold nine characters and a terminator, so the joined text is cut to its first nine.
  char small[10];
  raw = makeRaw("GenuineIntel", 0x000406F1, "Intel(R) Xeon(R)");
  ASSERT_EQ(CpuIdIdentify(&raw, &info), 0);
  HostCpuText(&info, small, sizeof small);
  EXPECT_STREQ(small, "Intel(R) ");
}

TEST(CpuIdTest, MissingLeavesLeaveTheirFieldsEmpty) {
  // With no leaves at all the vendor is empty and there is no codename, yet the call still returns
  // 0.
  CpuIdRaw raw{};
  CpuIdInfo info;
  EXPECT_EQ(CpuIdIdentify(&raw, &info), 0);
  EXPECT_STREQ(info.vendor, "");
  EXPECT_EQ(info.codename, nullptr);

  raw = makeRaw("GenuineIntel", 0x000A0671);
  raw.numBasic = 1;  // leaf 1 missing
  ASSERT_EQ(CpuIdIdentify(&raw, &info), 0);
  EXPECT_EQ(info.family, 0);
  EXPECT_EQ(info.extModel, 0);
  // All numbers 0: the rows whose extended model is 0 score; the last wins.
  EXPECT_STREQ(info.codename, "Merom");
}

// The processor this runs on, against what the kernel says of it.
std::map<std::string, std::string> firstCpuInfo() {
  // Parses /proc/cpuinfo lines of the form "key<blanks>: value" into a map.
  std::map<std::string, std::string> fields;
  std::ifstream in("/proc/cpuinfo");
  std::string line;
  // Stops at the first blank line, so only the first processor's block is read.
  while (std::getline(in, line) && !line.empty()) {
    size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    // The key ends at its last non-blank before the colon, which drops the tab padding ahead of
    // it.
    std::string key = line.substr(0, line.find_last_not_of(" \t", colon - 1) + 1);
    // The value starts two characters past the colon, after ": "; a line that ends at the colon
    // gives an empty value.
    std::string value = colon + 2 <= line.size() ? line.substr(colon + 2) : "";
    fields[key] = value;
  }
  return fields;
}

TEST(CpuIdTest, ThisProcessorMatchesTheKernelsView) {
  TW_SKIP_UNDER_EMULATION(
      "its CPUID instruction describes the emulated processor, not the one the kernel knows");
  CpuIdRaw raw;
  // Reads the leaves of the processor running the test.
  ASSERT_TRUE(CpuIdReadRaw(&raw));
  EXPECT_GE(raw.numBasic, 2);
  EXPECT_LE(raw.numBasic, CPUID_MAX_LEAVES);
  EXPECT_LE(raw.numExtended, CPUID_MAX_LEAVES);
  CpuIdInfo info;
  // With no raw data passed, identification uses this processor, which is why its result is
  // compared with the kernel's fields.
  ASSERT_EQ(CpuIdIdentify(nullptr, &info), 0);
  auto fields = firstCpuInfo();
  // Systems whose /proc/cpuinfo lacks these keys cannot be compared.
  if (fields.count("vendor_id") == 0 || fields.count("cpu family") == 0) {
    GTEST_SKIP() << "/proc/cpuinfo names no x86 vendor";
  }
  EXPECT_EQ(info.vendor, fields["vendor_id"]);
  int kernelFamily = std::stoi(fields["cpu family"]);
  // For family 15 the kernel reports the extended family, such as 23 for signature 0x00800F11, so
  // that is the figure compared.
  EXPECT_EQ(info.family == 15 ? info.extFamily : info.family, kernelFamily);
  // The kernel's model equals the combined extended model only for these vendor and family pairs,
  // the ones where the decoder adds the extended bits.
  if ((info.vendorCode == CPU_VENDOR_INTEL && (info.family == 6 || info.family == 15)) ||
      (info.vendorCode == CPU_VENDOR_AMD && info.family == 15)) {
    EXPECT_EQ(info.extModel, std::stoi(fields["model"]));
  }
  // Both of these vendors must map to some codename.
  if (info.vendorCode == CPU_VENDOR_INTEL || info.vendorCode == CPU_VENDOR_AMD) {
    EXPECT_NE(info.codename, nullptr);
  }
}

}  // namespace
