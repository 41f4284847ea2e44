// Printing method source and other Strings of the session process, piece by
// piece, to a file or to the tool's outputs.
#include <cstdint>
#include <cstdio>

#include "twk_object.h"
#include "twk_symbols.h"
#include "vt_code.h"
#include "vt_code_session.h"
#include "vt_library.h"
#include "vt_print_pieces.h"
#include "vt_state.h"
#include "vt_tool.h"

namespace {

// About the bytes asked of the session at once.  The text is still printed
// in the pieces each caller names; fetching a piece at a time cost a round
// trip every few hundred bytes.
constexpr int64_t kFetchBytes = 256 * 1024;

// Where the bytes of one String come from.  With utf8 the session may
// answer from a UTF-8 copy, which copy then names and later fetches read.
// Without it a multi-byte String is first made an 8-bit one, which fails
// when it holds code points above 255; whether it is one is asked once.
struct PieceSource {
  OopType string;
  bool utf8;
  OopType copy = OOP_NIL;
  bool kindKnown = false;
};

// Fetches up to size bytes from position pos (1-based).
int64_t fetchChunk(PieceSource &src, int64_t pos, uint8_t *buffer, int64_t size) {
  OopType from = src.copy != OOP_NIL ? src.copy : src.string;
  int64_t n;
  if (src.utf8) {
    OopType converted = OOP_NIL;
    n = TwkFetchUtf8Bytes__(from, pos, buffer, size, &converted, 0, INT64_MAX);
    VtCheckTwkErr();
    if (converted != OOP_NIL && converted != from) src.copy = converted;
  } else {
    if (!src.kindKnown) {
      const bool multiByte = TwkIsKindOf(src.string, VT_CLS_MULTIBYTE);
      VtCheckTwkErr();
      src.kindKnown = true;
      if (multiByte) {
        OopType narrow = VtSend(src.string, "_asString");
        if (narrow == OOP_NIL) {
          char text[160];
          std::snprintf(
              text, sizeof text,
              "ERROR: method source oop %llu has codePoints > 255 when FILEFORMAT is 8bit\n",
              static_cast<unsigned long long>(src.string));
          VtWriteErrorLogLine(text);
          VtCommandFailed(text);
        }
        src.copy = narrow;
        from = narrow;
      }
    }
    n = TwkFetchBytes_(from, pos, buffer, size);
    VtCheckTwkErr();
  }
  return n;
}

void checkInterrupt() {
  if (Vt().interruptFlag.load() != 0) VtRaiseInterrupt();
}

void emit(FILE *file, const std::string &text, bool utf8) {
  if (text.empty()) return;
  if (file != nullptr) {
    std::fwrite(text.data(), 1, text.size(), file);
  } else {
    VtOut(text, utf8);
  }
}

}  // namespace

void VtPrintSource(FILE *file, OopType source, bool utf8) {
  if (source == OOP_NIL) {
    if (file != nullptr) std::fputs("(method source is nil)", file);
    VtFailedResult("(method source is nil)\n");
    return;
  }
  const int tab = VtCode().tabWidth;
  // Small enough that a piece of tabs widened stays within the 4 KB that
  // the writer takes at once.
  const int64_t piece = 4095 / tab - tab;
  VtSourceLayout layout(tab);
  PieceSource src{source, utf8};
  VtForEachPiece(
      piece, kFetchBytes / piece,
      [&](int64_t pos, uint8_t *buffer, int64_t size) {
        return fetchChunk(src, pos, buffer, size);
      },
      [&](const char *bytes, size_t n) { emit(file, layout.feed(bytes, n), utf8); },
      checkInterrupt);
  emit(file, layout.finish(), utf8);
  VtGiveUp(src.copy);
}

void VtPrintStringObject(FILE *file, OopType string, bool utf8) {
  if (string == OOP_NIL) return;
  PieceSource src{string, utf8};
  constexpr int64_t kPiece = 4096;
  VtForEachPiece(
      kPiece, kFetchBytes / kPiece,
      [&](int64_t pos, uint8_t *buffer, int64_t size) {
        return fetchChunk(src, pos, buffer, size);
      },
      [&](const char *bytes, size_t n) { emit(file, std::string(bytes, n), utf8); },
      checkInterrupt);
  VtGiveUp(src.copy);
}

OopType VtMethodSource(OopType method, bool lineNumbers) {
  VtCodeState &c = VtCode();
  if (VtInConversion()) {
    OopType info = TwkFetchOop(method, 4);
    VtCheckTwkErr();
    OopType source = TwkFetchOop(info, 2);
    VtCheckTwkErr();
    return source;
  }
  const char *selector =
      lineNumbers
          ? (c.origin ? "_sourceStringWithLineNumbersWithOrigin" : "_sourceStringWithLineNumbers")
          : (c.origin ? "_sourceStringWithOrigin" : "_sourceStringWithFileName");
  return VtSend(method, selector);
}

void VtPrintTabExpanded(const std::string &text) {
  VtTool &t = Vt();
  const VtInFile &in = t.in[t.inDepth];
  // What a terminal user typed is on the screen already.
  const bool toTerminal = t.echo && !(t.inDepth == 0 && in.interactive);
  std::lock_guard<std::recursive_mutex> hold(t.outputLock);
  for (const std::string &piece : VtTabExpandedPieces(text, VtCode().tabWidth)) {
    VtLogWriteLocked(piece.data(), piece.size(), toTerminal, false, in.fileFormat == 1, false);
  }
}
