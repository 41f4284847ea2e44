// Method source between String objects of the session and files: written
// out for the user's editor and read back in the source string class.
#include <vector>

#include "twk_host_services.h"
#include "twk_object.h"
#include "twk_symbols.h"
#include "vt_code.h"
#include "vt_code_session.h"
#include "vt_library.h"
#include "vt_print_pieces.h"
#include "vt_state.h"
#include "vt_tool.h"

OopType VtMethodSourceFromUtf8(OopType string, bool fileUtf8, bool all7Bit) {
  VtCodeState &c = VtCode();
  OopType result = string;
  switch (VtPlanMethodSource(fileUtf8, all7Bit, c.unicode16, VtInConversion())) {
    case VT_SRC_AS_IS:
      break;
    case VT_SRC_BYTES_TO_U16: {
      int64_t size = TwkFetchSize_(string);
      VtCheckTwkErr();
      std::vector<uint8_t> bytes(static_cast<size_t>(size));
      if (size > 0) {
        TwkFetchBytes_(string, 1, bytes.data(), size);
        VtCheckTwkErr();
      }
      result = TwkCreateByteObj(VT_CLS_UNICODE16, OOP_ILLEGAL, bytes.data(), size, 0, 0);
      VtCheckTwkErr();
      break;
    }
    case VT_SRC_WITH_ALL_U16:
      result = VtSend(VT_CLS_UNICODE16, "withAll:", {string});
      break;
    case VT_SRC_DECODE_UTF8:
      result = VtSend(string, "_decodeFromUtf8:", {c.unicode16 ? VT_OOP_TRUE : VT_OOP_FALSE});
      break;
  }
  if (result != string) VtGiveUp(string);
  return result;
}

OopType VtReadFileIntoString(int fd, bool utf8) {
  OopType string = TwkNewOop(VT_CLS_STRING);
  VtCheckTwkErr();
  if (!TwkHostSeek(fd, 0)) {
    VtGiveUp(string);
    return OOP_NIL;
  }
  uint8_t buffer[1024];
  int64_t at = 1;
  bool all7Bit = true;
  while (true) {
    int64_t n = TwkHostReadFile_(fd, buffer, sizeof buffer);
    if (n < 0) {
      // A file that cannot be read back is no source: nothing is compiled.
      VtGiveUp(string);
      return OOP_NIL;
    }
    if (n == 0) break;
    all7Bit = all7Bit && VtAll7Bit(buffer, static_cast<size_t>(n));
    TwkStoreBytesInstanceOf(OOP_NIL, string, at, buffer, n);
    VtCheckTwkErr();
    at += n;
    if (n < static_cast<int64_t>(sizeof buffer)) break;
    if (Vt().interruptFlag.load() != 0) VtRaiseInterrupt();
  }
  return VtMethodSourceFromUtf8(string, utf8, all7Bit);
}

bool VtMethodSourceToFile(OopType string, int fd, bool utf8) {
  if (!TwkHostSeek(fd, 0)) return false;
  // Written a kilobyte at a time, with a pending interrupt noticed between
  // pieces, but fetched in blocks of many pieces: a request a kilobyte made
  // a long method a round trip per kilobyte.
  constexpr int64_t kPiece = 1024;
  constexpr int64_t kPiecesPerFetch = 256;
  OopType copy = OOP_NIL;
  char last = '\n';
  bool ok = true;
  const auto checkInterrupt = [&copy] {
    if (Vt().interruptFlag.load() != 0) {
      VtGiveUp(copy);
      VtRaiseInterrupt();
    }
  };
  checkInterrupt();
  VtForEachPiece(
      kPiece, kPiecesPerFetch,
      [&](int64_t pos, uint8_t *buffer, int64_t size) -> int64_t {
        if (!ok) return 0;  // a write failed: nothing more is fetched
        int64_t n;
        if (utf8) {
          OopType converted = OOP_NIL;
          n = TwkFetchUtf8Bytes__(copy != OOP_NIL ? copy : string, pos, buffer, size, &converted,
                                  0, INT64_MAX);
          VtCheckTwkErr();
          if (converted != OOP_NIL && converted != string) copy = converted;
        } else {
          n = TwkFetchBytes_(string, pos, buffer, size);
          VtCheckTwkErr();
        }
        return n;
      },
      [&](const char *bytes, size_t n) {
        if (!ok) return;
        if (TwkHostWriteFile_(fd, bytes, static_cast<int64_t>(n)) != static_cast<int64_t>(n)) {
          VtOut("write failed in VtMethodSourceToFile\n", false);
          ok = false;
          return;
        }
        last = bytes[n - 1];
      },
      checkInterrupt);
  if (ok && last != '\n' && TwkHostWriteFile_(fd, "\n", 1) != 1) {
    VtOut("write failed in VtMethodSourceToFile\n", false);
    ok = false;
  }
  VtGiveUp(copy);
  return ok;
}
