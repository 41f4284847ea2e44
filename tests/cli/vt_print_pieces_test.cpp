// A text fetched in blocks of many pieces must print in the very pieces,
// and with the same interrupt points, that fetching it a piece at a time
// gives: where a piece ends shows on a terminal.
#include "vt_print_pieces.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A text of n bytes that differ from their neighbours, so that a piece
// handed out twice or shifted shows.
std::string textOf(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + i % 23);
  return s;
}

// What printing did: each piece as "[text]" and each interrupt point as
// "|"; and the fetches asked.
struct Printed {
  std::string events;
  int fetches = 0;
};

Printed printInPieces(const std::string &text, int64_t piece, int64_t piecesPerFetch) {
  Printed p;
  VtForEachPiece(
      piece, piecesPerFetch,
      [&](int64_t pos, uint8_t *buffer, int64_t size) {
        ++p.fetches;
        const int64_t left = std::max<int64_t>(0, int64_t(text.size()) - (pos - 1));
        const int64_t n = std::min(size, left);
        if (n > 0) std::memcpy(buffer, text.data() + pos - 1, size_t(n));
        return n;
      },
      [&](const char *bytes, size_t n) { p.events += "[" + std::string(bytes, n) + "]"; },
      [&] { p.events += "|"; });
  return p;
}

// The pieces of a loop that fetches one piece at a time and stops at the
// first short one.
std::string onePieceAtATime(const std::string &text, size_t piece) {
  std::string events;
  for (size_t at = 0;; at += piece) {
    const size_t n = std::min(piece, text.size() - std::min(at, text.size()));
    if (n > 0) events += "[" + text.substr(at, n) + "]";
    if (n < piece) return events;
    events += "|";
  }
}

TEST(VtForEachPiece, SamePiecesAndInterruptPointsAsOneFetchAPiece) {
  struct Case {
    int64_t piece, perFetch;
  };
  const Case cases[] = {{5, 4}, {7, 1}, {3, 16}, {503, 521}};
  for (const Case &c : cases) {
    const int64_t block = c.piece * c.perFetch;
    // Around every boundary that matters: none, one piece, one block, more.
    for (int64_t n : {int64_t(0), int64_t(1), c.piece - 1, c.piece, c.piece + 1, block - 1, block,
                      block + 1, block + c.piece, 2 * block, 3 * block - 2}) {
      if (n < 0) continue;
      const std::string text = textOf(size_t(n));
      const Printed p = printInPieces(text, c.piece, c.perFetch);
      EXPECT_EQ(p.events, onePieceAtATime(text, size_t(c.piece)))
          << "piece " << c.piece << " per fetch " << c.perFetch << " length " << n;
      // One fetch per block, and one more that finds the end after a text
      // of whole blocks.
      EXPECT_EQ(p.fetches, n / block + 1) << "piece " << c.piece << " length " << n;
    }
  }
}

// The echo's pieces: at most 1,023 bytes less the tab width, filled as far
// as they go, a tab's blanks never split, nothing lost or doubled.
TEST(VtTabExpandedPieces, PiecesEndBeforeTheTabWidthFromAKilobyte) {
  struct Case {
    const char *name;
    int tab;
    std::string text;
    std::vector<size_t> sizes;
  };
  const Case cases[] = {
      {"nothing", 8, "", {}},
      {"one short piece", 8, "ab\tc\n", {12}},
      {"plain text, tab 8", 8, std::string(2029, 'x'), {1015, 1014}},
      {"plain text, tab 16", 16, std::string(3000, 'x'), {1007, 1007, 986}},
      {"a tab that just fits", 8, std::string(1007, 'x') + "\t", {1015}},
      {"a tab that does not fit starts the next piece",
       8,
       std::string(1008, 'x') + "\t",
       {1008, 8}},
      {"tab 1", 1, std::string(1022, '\t') + "y", {1022, 1}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> pieces = VtTabExpandedPieces(c.text, c.tab);
    std::vector<size_t> sizes;
    std::string joined;
    for (const std::string &p : pieces) {
      sizes.push_back(p.size());
      joined += p;
    }
    EXPECT_EQ(sizes, c.sizes);
    std::string widened;
    for (char ch : c.text) {
      if (ch == '\t') {
        widened.append(size_t(c.tab), ' ');
      } else {
        widened.push_back(ch);
      }
    }
    EXPECT_EQ(joined, widened);
  }
}

}  // namespace
