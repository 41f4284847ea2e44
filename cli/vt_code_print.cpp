// Printing method source and other Strings of the session process, piece by
// piece, to a file or to the tool's outputs.
#include <cstdint>
#include <vector>

#include "twk_object.h"
#include "twk_symbols.h"
#include "vt_code.h"
#include "vt_code_session.h"
#include "vt_library.h"
#include "vt_state.h"
#include "vt_tool.h"

namespace {

// Fetches up to size bytes from position pos (1-based).  With utf8 the
// session may answer from a UTF-8 copy, which *copy then names and later
// pieces come from.  Without it a multi-byte String is first made an
// 8-bit one, which fails when it holds code points above 255.
int64_t fetchChunk(OopType string, int64_t pos, uint8_t *buffer, int64_t size, OopType *copy,
                   bool utf8) {
  OopType from = *copy != OOP_NIL ? *copy : string;
  int64_t n;
  if (utf8) {
    OopType converted = OOP_NIL;
    n = TwkFetchUtf8Bytes__(from, pos, buffer, size, &converted, 0, INT64_MAX);
    VtCheckTwkErr();
    if (converted != OOP_NIL && converted != from) *copy = converted;
  } else {
    if (*copy == OOP_NIL && TwkIsKindOf(string, VT_CLS_MULTIBYTE)) {
      VtCheckTwkErr();
      OopType narrow = VtSend(string, "_asString");
      if (narrow == OOP_NIL) {
        char text[160];
        std::snprintf(
            text, sizeof text,
            "ERROR: method source oop %llu has codePoints > 255 when FILEFORMAT is 8bit\n",
            static_cast<unsigned long long>(string));
        VtWriteErrorLogLine(text);
        VtCommandFailed(text);
      }
      *copy = narrow;
      from = narrow;
    }
    VtCheckTwkErr();
    n = TwkFetchBytes_(from, pos, buffer, size);
    VtCheckTwkErr();
  }
  return n;
}

void emit(FILE *file, const std::string &text, bool utf8) {
  if (text.empty()) return;
  if (file != nullptr) {
    std::fwrite(text.data(), 1, text.size(), file);
  } else {
    VtOut(text, utf8);
  }
}

void checkInterrupt() {
  if (Vt().interruptFlag.load() != 0) VtRaiseInterrupt();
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
  std::vector<uint8_t> buffer(static_cast<size_t>(piece));
  VtSourceLayout layout(tab);
  OopType copy = OOP_NIL;
  int64_t pos = 1;
  while (true) {
    int64_t n = fetchChunk(source, pos, buffer.data(), piece, &copy, utf8);
    if (n > 0) {
      emit(file, layout.feed(reinterpret_cast<const char *>(buffer.data()), size_t(n)), utf8);
    }
    if (n < piece) break;
    pos += n;
    checkInterrupt();
  }
  emit(file, layout.finish(), utf8);
  VtGiveUp(copy);
}

void VtPrintStringObject(FILE *file, OopType string, bool utf8) {
  if (string == OOP_NIL) return;
  constexpr int64_t kPiece = 4096;
  std::vector<uint8_t> buffer(kPiece);
  OopType copy = OOP_NIL;
  int64_t pos = 1;
  while (true) {
    int64_t n = fetchChunk(string, pos, buffer.data(), kPiece, &copy, utf8);
    if (n > 0)
      emit(file, std::string(reinterpret_cast<const char *>(buffer.data()), size_t(n)), utf8);
    if (n < kPiece) break;
    pos += n;
    checkInterrupt();
  }
  VtGiveUp(copy);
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
  std::string shown;
  shown.reserve(text.size());
  for (char ch : text) {
    if (ch == '\t') {
      shown.append(static_cast<size_t>(VtCode().tabWidth), ' ');
    } else {
      shown.push_back(ch);
    }
  }
  std::lock_guard<std::recursive_mutex> hold(t.outputLock);
  VtLogWriteLocked(shown.data(), shown.size(), toTerminal, false, in.fileFormat == 1, false);
}
