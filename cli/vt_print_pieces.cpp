// Printing a String in pieces from blocks fetched many pieces at a time.
#include "vt_print_pieces.h"

#include <algorithm>
#include <memory>
#include <utility>

void VtForEachPiece(int64_t piece, int64_t piecesPerFetch, const VtPieceFetch &fetch,
                    const std::function<void(const char *, size_t)> &print,
                    const std::function<void()> &afterWholePiece) {
  // A whole number of pieces, so that block boundaries fall on piece
  // boundaries and the pieces come out as if fetched one by one.
  const int64_t block = std::max<int64_t>(1, piecesPerFetch) * piece;
  auto buffer = std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(block));
  int64_t pos = 1;
  while (true) {
    const int64_t n = fetch(pos, buffer.get(), block);
    for (int64_t at = 0; at < n; at += piece) {
      const int64_t len = std::min(piece, n - at);
      print(reinterpret_cast<const char *>(buffer.get() + at), static_cast<size_t>(len));
      if (len < piece) return;
      afterWholePiece();
    }
    if (n < block) return;
    pos += n;
  }
}

std::vector<std::string> VtTabExpandedPieces(const std::string &text, int tabWidth) {
  const size_t tab = static_cast<size_t>(std::max(tabWidth, 1));
  const size_t limit = tab < 1023 ? 1023 - tab : 1;
  std::vector<std::string> pieces;
  std::string piece;
  const auto flush = [&] {
    pieces.push_back(std::move(piece));
    piece.clear();
  };
  // Runs between tabs are copied whole, cut only where a piece is full.
  size_t at = 0;
  while (at < text.size()) {
    if (text[at] == '\t') {
      if (!piece.empty() && piece.size() + tab > limit) flush();
      piece.append(tab, ' ');
      ++at;
      continue;
    }
    size_t end = text.find('\t', at);
    if (end == std::string::npos) end = text.size();
    while (at < end) {
      if (piece.size() >= limit) flush();
      const size_t take = std::min(end - at, limit - piece.size());
      piece.append(text, at, take);
      at += take;
    }
  }
  if (!piece.empty()) pieces.push_back(std::move(piece));
  return pieces;
}
