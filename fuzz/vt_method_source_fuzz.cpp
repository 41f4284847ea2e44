// Method source bytes as they are printed and read back: the layout never
// leaves a tab or a lone carriage return, gives the same text in pieces of
// any size as in one, and the read-back plan keeps a 7-bit String source
// as it is.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "vt_code.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 2) return 0;
  const int tab = 1 + data[0] % 16;
  const size_t piece = 1 + data[1] % 64;
  const std::string src(reinterpret_cast<const char *>(data + 2), size - 2);
  VtSourceLayout whole(tab);
  std::string a = whole.feed(src.data(), src.size());
  a += whole.finish();
  VtSourceLayout pieces(tab);
  std::string b;
  for (size_t i = 0; i < src.size(); i += piece) {
    b += pieces.feed(src.data() + i, std::min(piece, src.size() - i));
  }
  b += pieces.finish();
  if (a != b) std::abort();
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] == '\t') std::abort();
    if (a[i] == '\r' && (i + 1 >= a.size() || a[i + 1] != '\n')) std::abort();
  }
  if (!src.empty() && a.back() != '\n') std::abort();
  const bool all7 = VtAll7Bit(reinterpret_cast<const unsigned char *>(src.data()), src.size());
  for (int flags = 0; flags < 8; ++flags) {
    VtSourcePlan plan = VtPlanMethodSource(flags & 1, all7, flags & 2, flags & 4);
    if (all7 && !(flags & 2) && plan != VT_SRC_AS_IS) std::abort();
    if (!all7 && (flags & 1) && plan != VT_SRC_DECODE_UTF8) std::abort();
  }
  return 0;
}
