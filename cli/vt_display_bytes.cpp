// Byte objects on the screen: their text, their byte values 20 to a line,
// or their words, in chunks fetched one at a time, with the byte limits.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <vector>

#include "twk_err_jump.h"
#include "twk_object.h"
#include "twk_symbols.h"
#include "vt_library.h"
#include "vt_objects.h"
#include "vt_state.h"
#include "vt_tool.h"

namespace {

// Largest fetch per call. Byte chunks are kept a multiple of 4, and word chunks are rounded up to
// whole words.
constexpr int64_t kByteChunkMax = 16384;
constexpr int64_t kWordChunkMax = 16369;

void out(const VtDisplayParams &p, const std::string &text) {
  if (text.empty()) {
    return;
  }
  p.printer(text);
  size_t nl = text.rfind('\n');
  vtOutputColumn = nl == std::string::npos ? vtOutputColumn + static_cast<int64_t>(text.size())
                                           : static_cast<int64_t>(text.size() - nl - 1);
}

// Text counts as a component, and so gets the component limit and newline handling, only with
// limitText set and either the component style or nesting past indent 1.
bool isComponent(const VtDisplayParams &p) {
  return (p.componentStyle || p.indent > 1) && p.limitText;
}

void trailer(int64_t more) {
  char text[64];
  std::snprintf(text, sizeof text, " ...(%" PRId64 " more bytes)\n", more);
  VtWrite(text);
  vtOutputColumn = 0;
}

int64_t objectSize(OopType obj) {
  int64_t size = TwkFetchSize_(obj);
  VtCheckTwkErr();
  return size;
}

// Text of one chunk: NULs as '.', newlines as the component style asks.
std::string chunkText(const uint8_t *bytes, int64_t n, const VtDisplayParams &p, bool component,
                      int64_t startColumn) {
  std::string text;
  text.reserve(static_cast<size_t>(n));
  for (int64_t i = 0; i < n; ++i) {
    char c = static_cast<char>(bytes[i]);
    if (c == '\0') {
      text += '.';
    } else if (c == '\n' && component && p.componentStyle) {
      text += "\\n";
    } else if (c == '\n' && component && p.indent >= 2) {
      text += '\n';
      text += std::string(static_cast<size_t>(std::clamp<int64_t>(startColumn, 0, 1024)), ' ');
    } else {
      text += c;
    }
  }
  return text;
}

}  // namespace

// A newline, two blanks and the prefix, then two more blanks for each indent level above 1. Indent
// 3, for example, adds four. The loop is capped at 492.
std::string VtDumpLineHead(const std::string &prefix, int indent) {
  std::string head = "\n  " + prefix;
  for (int i = 1; i < std::min(indent, 492); ++i) {
    head += "  ";
  }
  return head;
}

std::string VtByteValuesLine(const uint8_t *bytes, size_t count, const std::string &head,
                             int64_t firstOffset, bool firstLineTail, int byteMode) {
  // The text column shows printable ASCII 32 to 126 as itself and anything else as '.', in a field
  // 21 wide after the offset.
  std::string shown;
  for (size_t k = 0; k < count; ++k) {
    shown += bytes[k] >= 32 && bytes[k] <= 126 ? static_cast<char>(bytes[k]) : '.';
  }
  shown += "'";
  char text[160];
  std::snprintf(text, sizeof text, "%s%" PRId64 " '%-21.21s %s", head.c_str(), firstOffset,
                shown.c_str(), firstLineTail ? "   " : "");
  std::string line = text;
  for (size_t k = 0; k < count; ++k) {
    // The values follow in hex, or in decimal for mode 2. Extra gaps before bytes 5, 10 and 15
    // split the line into groups of five.
    const char *sep = k == 5 || k == 15 ? " " : k == 10 ? "  " : "";
    std::snprintf(text, sizeof text, byteMode == 2 ? "%s %3d" : "%s %2x", sep, bytes[k]);
    line += text;
  }
  return line;
}

std::string VtWordLine(const uint8_t *bytes, size_t count, int bytesPerWord,
                       const std::string &head, int64_t firstIndex, int bytesMode) {
  char text[64];
  std::snprintf(text, sizeof text, "%" PRId64 ": %s", firstIndex, bytesMode == 2 ? "" : "16r");
  std::string line = head + text;
  const size_t w = static_cast<size_t>(bytesPerWord);
  size_t k = 0;
  // Words are copied in host byte order. Sizes 4 and 8 are read whole; other sizes are read as
  // 2-byte words. Leftover bytes shorter than a word are listed as a partial word.
  for (; k + w <= count; k += w) {
    if (w == 4) {
      uint32_t v;
      std::memcpy(&v, bytes + k, 4);
      std::snprintf(text, sizeof text, bytesMode == 2 ? "%9u" : "%9x", v);
    } else if (w == 8) {
      uint64_t v;
      std::memcpy(&v, bytes + k, 8);
      std::snprintf(text, sizeof text, bytesMode == 2 ? "%17" PRIu64 : "%17" PRIx64, v);
    } else {
      // Sizes other than 4 and 8 are read as 2-byte words.
      uint16_t v;
      std::memcpy(&v, bytes + k, 2);
      std::snprintf(text, sizeof text, bytesMode == 2 ? "%5u" : "%5x", v);
    }
    line += text;
  }
  if (k < count) {
    line += " WARNING partial word, bytes: 16r";
    for (; k < count; ++k) {
      std::snprintf(text, sizeof text, " %x", bytes[k]);
      line += text;
    }
  }
  return line;
}

void VtDisplayByteObject(OopType obj, const VtDisplayParams &p, int byteMode, bool) {
  VtDisplaySettings &s = VtDisplay();
  const bool component = isComponent(p);
  int64_t limit = 0;
  // Components use lev1ByteLimit when it is positive, otherwise byteLimit. Top-level text is
  // limited only with limitText. 0 means no limit.
  if (component) {
    limit = s.lev1ByteLimit > 0 ? s.lev1ByteLimit : s.byteLimit;
  } else if (p.limitText) {
    limit = s.byteLimit;
  }
  if (limit < 0) {
    limit = 0;
  }
  // The chunk is the limit plus 4 rounded down to a multiple of 4, capped at kByteChunkMax. For
  // example, limit 10 gives 12.
  int64_t chunk =
      limit > 0 ? std::min<int64_t>((limit + 4) & ~int64_t(3), kByteChunkMax) : kByteChunkMax;
  std::vector<uint8_t> buf(static_cast<size_t>(chunk));
  const int64_t startColumn = vtOutputColumn;
  const std::string head = VtDumpLineHead(p.prefix, p.indent);
  OopType copy = OOP_NIL;
  int64_t pos = 1;
  int64_t total = 0;
  bool reachedLimit = false;
  bool moreAfterLimit = false;
  int64_t want = chunk;
  while (want > 0) {
    // Byte mode reads the raw bytes. Text mode fetches UTF-8, which may produce a converted copy
    // and stops at the limit.
    int64_t n = byteMode != 0 ? TwkFetchBytes_(obj, pos, buf.data(), want)
                              : TwkFetchUtf8Bytes__(obj, pos, buf.data(), want, &copy, 3,
                                                    limit > 0 ? limit : INT64_MAX);
    if (n < 1) {
      VtCheckTwkErr();
      break;
    }
    const bool shortChunk = n < want;
    // The fetched bytes are cut to the limit. For example, with limit 10 and 12 bytes fetched,
    // moreAfterLimit is set and n becomes 10.
    if (limit > 0 && total + n >= limit) {
      moreAfterLimit = total + n > limit;
      n = limit - total;
      reachedLimit = true;
    }
    if (byteMode != 0) {
      for (int64_t k = 0; k < n; k += 20) {
        // Each line of 20 bytes is labelled with its offset, zero-based unless oneBased is set.
        int64_t offset = pos + k - (p.oneBased ? 0 : 1);
        out(p, VtByteValuesLine(buf.data() + k, static_cast<size_t>(std::min<int64_t>(20, n - k)),
                                head, offset, k == 0 && p.oneBased, byteMode));
        VtCheckInterruptForDisplay();
      }
    } else {
      out(p, chunkText(buf.data(), n, p, component, startColumn));
    }
    pos += n;
    total += n;
    VtCheckInterruptForDisplay();
    if (reachedLimit || shortChunk) {
      break;
    }
    // Later fetches ask only for what remains of the limit.
    if (limit > 0) {
      want = std::min(chunk, limit - total);
    }
  }
  const bool converted = copy != OOP_NIL && copy != obj;
  // Only the top level gets a trailer. A converted copy gets a note without a count, and only if
  // the fetch went past the limit. Otherwise the count is the object's size minus the limit.
  if (reachedLimit && p.indent == 1) {
    if (converted) {
      if (moreAfterLimit) {
        VtWrite(" ...(more UTF-8 bytes)\n");
        vtOutputColumn = 0;
      }
    } else {
      int64_t size = objectSize(obj);
      if (size > limit) {
        trailer(size - limit);
      }
    }
  }
  if (converted) {
    VtQueueRelease(copy);
  }
}

void VtDisplayWords(OopType obj, const VtDisplayParams &p, int bytesPerWord, bool) {
  VtDisplaySettings &s = VtDisplay();
  const bool component = isComponent(p);
  int64_t limit = 0;
  if (component) {
    // Components show at most 16 bytes whenever either limit is positive; otherwise a limit of
    // byteLimit that is 0 or less means none.
    limit = s.lev1ByteLimit > 0 || s.byteLimit > 0 ? 16 : s.byteLimit;
  } else if (p.limitText) {
    limit = s.byteLimit;
  }
  if (limit < 0) {
    limit = 0;
  }
  const int64_t w = bytesPerWord;
  // The chunk is the limit plus 8, capped at kWordChunkMax, then rounded up to whole words. For
  // example, limit 16 with 8-byte words gives 24.
  int64_t chunk = limit > 0 ? std::min<int64_t>(limit + 8, kWordChunkMax) : kWordChunkMax;
  chunk = (chunk + w - 1) / w * w;
  std::vector<uint8_t> buf(static_cast<size_t>(chunk));
  const std::string head = VtDumpLineHead(p.prefix, p.indent);
  // Whole words that fit in 20 bytes per line: 8-byte words give 16 bytes, 4-byte words give 20. A
  // word wider than 20 gives one per line.
  const int64_t perLine = std::max<int64_t>(1, 20 / w) * w;
  int64_t pos = 1;
  int64_t total = 0;
  bool reachedLimit = false;
  int64_t want = chunk;
  while (want > 0) {
    int64_t n = TwkFetchBytes_(obj, pos, buf.data(), want);
    if (n < 1) {
      VtCheckTwkErr();
      break;
    }
    const bool shortChunk = n < want;
    if (limit > 0 && total + n >= limit) {
      n = limit - total;
      reachedLimit = true;
    }
    for (int64_t k = 0; k < n; k += perLine) {
      // The word index is zero-based from the byte position, plus 1 when oneBased is set.
      int64_t firstWord = (pos - 1 + k) / w + (p.oneBased ? 1 : 0);
      out(p, VtWordLine(buf.data() + k, static_cast<size_t>(std::min(perLine, n - k)), bytesPerWord,
                        head, firstWord, p.bytesMode));
      VtCheckInterruptForDisplay();
    }
    pos += n;
    total += n;
    if (Vt().interruptFlag.load() != 0) {
      // Between chunks an interrupt ends the words quietly.
      return;
    }
    if (reachedLimit || shortChunk) {
      break;
    }
    if (limit > 0) {
      want = std::min(chunk, limit - total);
      // The remaining limit is rounded up to whole words, so each fetch ends on a word boundary.
      want = (want + w - 1) / w * w;
    }
  }
  if (reachedLimit && p.indent == 1) {
    int64_t size = objectSize(obj);
    if (size > limit) {
      trailer(size - limit);
    }
  }
}
