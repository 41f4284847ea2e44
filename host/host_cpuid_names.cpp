// Codename tables of the processor identification and their matching.
#include "host_cpuid.h"

namespace {

constexpr int W = -1;  // wildcard: matches anything and scores nothing

// Each field is compared with the decoded signature; extModel is the model with its extended bits
// (158, say), model only the low nibble.
struct CodenameRow {
  int family;
  int extFamily;
  int model;
  int extModel;
  int stepping;
  const char *name;
};

// Searched in this order; rows that share a key (Bay Trail / Moorefield,
// Kaby Lake-DT / Coffee Lake) are decided by position, the later one winning.
const CodenameRow kIntelRows[] = {
    {6, W, W, 28, W, "Bonnell"},
    {6, W, W, 38, W, "Lincroft"},
    {6, W, W, 53, W, "Cloverview"},
    {6, W, W, 54, W, "Cedarview"},
    {6, W, W, 39, W, "Penwell"},
    {6, W, W, 93, W, "SoFIA"},
    {6, W, W, 90, W, "Anniedale"},
    {6, W, W, 77, W, "Silvermont"},
    {6, W, W, 74, W, "Tangier"},
    {6, W, W, 55, W, "Bay Trail"},
    {6, W, W, 55, W, "Moorefield"},
    {6, W, W, 76, W, "Airmont"},
    {6, W, W, 92, W, "Apollo Lake"},
    {6, W, W, 95, W, "Denverton"},
    {6, W, W, 122, W, "Gemini Lake"},
    {6, W, W, 134, W, "Tremont"},
    {15, W, 3, 0, W, "Prescott"},
    {15, W, 4, 0, W, "Prescott"},
    {15, W, 6, 0, W, "Presler"},
    {6, W, 15, 0, W, "Merom"},
    {6, W, 22, 0, W, "Merom"},
    {6, W, W, 29, W, "Dunnington (MP)"},
    {6, W, W, 23, W, "Penryn"},
    {6, W, W, 23, W, "Wolfdale"},
    {6, W, W, 26, W, "Nehalem"},
    {6, W, W, 30, W, "Clarksfield"},
    {6, W, W, 46, W, "Nehalem EX"},
    {6, W, W, 37, W, "Westmere"},
    {6, W, W, 44, W, "Westmere"},
    {6, W, W, 47, W, "Westmere EX"},
    {6, W, W, 42, W, "Sandy Bridge"},
    {6, W, W, 45, W, "Sandy Bridge-E[NP]"},
    {6, W, W, 58, W, "Ivy Bridge"},
    {6, W, W, 43, W, "Ivy Bridge LGA 2011"},
    {6, W, W, 62, W, "Ivy Bridge E"},
    {6, W, W, 60, W, "Haswell"},
    {6, W, W, 63, W, "Haswell-E"},
    {6, W, W, 69, W, "Haswell-ULT"},
    {6, W, W, 70, W, "Crystal Well"},
    {6, W, W, 61, W, "Broadwell"},
    {6, W, W, 71, W, "Broadwell"},
    {6, W, W, 79, W, "Broadwell"},
    {6, W, W, 86, W, "Broadwell"},
    {6, W, W, 78, W, "Skylake"},
    {6, W, W, 94, W, "Skylake"},
    {6, W, W, 85, W, "Skylake"},
    {6, W, W, 117, W, "Knights Landing"},
    {6, W, W, 88, W, "Knights Mill"},
    {6, W, W, 142, W, "Kaby Lake"},
    {6, W, W, 158, W, "Kaby Lake-DT"},
    {6, W, W, 158, W, "Coffee Lake"},
    {6, W, W, 102, W, "Cannon Lake"},
    {6, W, W, 125, W, "Ice Lake"},
    {6, W, W, 126, W, "Ice Lake"},
    {6, W, W, 106, W, "Ice Lake"},
    {6, W, W, 108, W, "Ice Lake"},
    {6, W, W, 140, W, "Tiger Lake"},
    {6, W, W, 141, W, "Tiger Lake"},
    {6, W, W, 167, W, "Rocket Lake"},
    {6, W, W, 151, W, "Alder Lake"},
    {6, W, W, 154, W, "Alder Lake"},
    {6, W, W, 183, W, "Raptor Lake"},
    {6, W, W, 186, W, "Raptor Lake"},
    {6, W, W, 190, W, "Raptor Lake"},
    {6, W, W, 191, W, "Raptor Lake"},
    {6, W, W, 170, W, "Meteor Lake"},
    {6, W, W, 171, W, "Meteor Lake"},
    {6, W, W, 172, W, "Meteor Lake"},
    {6, W, W, 181, W, "Arrow Lake"},
    {6, W, W, 197, W, "Arrow Lake"},
    {6, W, W, 198, W, "Arrow Lake"},
    {6, W, W, 188, W, "Lunar Lake"},
    {6, W, W, 189, W, "Lunar Lake"},
    {6, W, W, 204, W, "Panther Lake"},
    {6, W, W, 143, W, "Saphire Rapids"},
    {6, W, W, 207, W, "Emerald Rapids"},
    {6, W, W, 173, W, "Granite Rapids"},
    {6, W, W, 174, W, "Granite Rapids"},
    {6, W, W, 175, W, "Sierra Forest"},
    {6, W, W, 221, W, "Clearwater Forest"},
};

// Example: extFamily 23, model 1, extModel 1 scores 8 on Raven Ridge (family, model, extModel) and
// at most 4 on every other row.
const CodenameRow kAmdRows[] = {
    {15, 8, 1, 0, W, "Zen"},        {15, W, 1, 33, W, "Zen 3"},
    {15, W, 1, 23, W, "Zen 3"},     {15, W, 1, 22, W, "Zen 3"},
    {15, W, 8, W, W, "Zen 3"},      {15, 8, 1, 1, W, "Raven Ridge"},
    {15, 23, 8, 24, W, "Picasso"},  {15, 23, 8, 8, W, "Pinnacle Ridge"},
    {15, 23, 8, 113, W, "Matisse"},
};

// A wildcard never scores, and a differing field scores 0 instead of excluding the row.
int scoreField(int want, int have, int weight) {
  return want != W && want == have ? weight : 0;
}

// Every row scores; no row is ruled out by a mismatch, so a table always
// names something for its vendor.  Ties go to the later row.
const char *bestRow(const CodenameRow *rows, int n, int family, int extFamily, int model,
                    int extModel, int stepping) {
  // Starting below zero makes the first row win even when it scores nothing, so a non-empty table
  // never answers null.
  const char *best = nullptr;
  int bestScore = -1;
  for (int i = 0; i < n; i++) {
    const CodenameRow &r = rows[i];
    // extModel weighs 4, each other field 2. Example: an Intel family-6 part with extModel 200
    // (model nibble 8) scores 2 on every family-6 row and nothing more, so the last such row,
    // Clearwater Forest, is named.
    int score = scoreField(r.family, family, 2) + scoreField(r.extFamily, extFamily, 2) +
                scoreField(r.model, model, 2) + scoreField(r.extModel, extModel, 4) +
                scoreField(r.stepping, stepping, 2);
    // Greater-or-equal lets a later row replace an earlier one of equal score: extModel 158 scores
    // 6 on both Kaby Lake-DT and Coffee Lake, and Coffee Lake is kept.
    if (score >= bestScore) {
      bestScore = score;
      best = r.name;
    }
  }
  return best;
}

}  // namespace

// Row counts come from sizeof, so rows can be added without updating a count; every other vendor
// answers null.
const char *CpuIdCodename(int vendorCode, int family, int extFamily, int model, int extModel,
                          int stepping) {
  switch (vendorCode) {
    case CPU_VENDOR_INTEL:
      return bestRow(kIntelRows, sizeof kIntelRows / sizeof kIntelRows[0], family, extFamily, model,
                     extModel, stepping);
    case CPU_VENDOR_AMD:
      return bestRow(kAmdRows, sizeof kAmdRows / sizeof kAmdRows[0], family, extFamily, model,
                     extModel, stepping);
    default:
      return nullptr;
  }
}
