// A String of the session printed in pieces but fetched in blocks of many
// pieces.  Pure: the fetch is the caller's.
#ifndef TW_VT_PRINT_PIECES_H
#define TW_VT_PRINT_PIECES_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Fills buffer with up to size bytes from position pos (1-based) and
// answers how many; fewer than size only at the end of the text.
using VtPieceFetch = std::function<int64_t(int64_t pos, uint8_t *buffer, int64_t size)>;

// Hands the text to print in pieces of piece bytes, exactly as a loop that
// fetched one piece at a time would: a piece shorter than piece is the last
// (none when the text is a whole number of pieces, nor when it is empty),
// and afterWholePiece runs after every piece of full length (where a
// pending interrupt is noticed).  The text is fetched piecesPerFetch pieces
// at once, so a long text costs few requests.  Where a piece ends shows:
// terminal escaping starts afresh with each piece.
void VtForEachPiece(int64_t piece, int64_t piecesPerFetch, const VtPieceFetch &fetch,
                    const std::function<void(const char *, size_t)> &print,
                    const std::function<void()> &afterWholePiece);

// The echo of a text block: text with every tab widened to tabWidth
// blanks, cut into pieces of at most 1,023 - tabWidth bytes, each filled as
// far as it goes (a tab's blanks never straddle two pieces).  Each piece is
// one write, so on a terminal its escaping starts afresh.
std::vector<std::string> VtTabExpandedPieces(const std::string &text, int tabWidth);

#endif
