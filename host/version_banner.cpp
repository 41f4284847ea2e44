// Layout of the boxed start-up banner.  The box is 82 characters wide: "| ",
// 78 characters of text and " |".
#include "host_version.h"

#include <cstdarg>
#include <cstdio>
#include <string>

namespace {

constexpr size_t kInner = 78;       // text columns between "| " and " |"
constexpr size_t kEdge = 80;        // underscores and dashes of the edges and rules
constexpr size_t kCutAfter = 76;    // a blank after this many characters ends a piece
constexpr size_t kPieceMax = 2045;  // no piece is longer
constexpr size_t kDescriptionMax = 2047;

const char *kProductLine = "Tarnwell/Q64 Object Database Client Libraries";
const char *kRightsLines[] = {
    "Copyright (C) 2026 the Tarnwell/Q64 authors.",
    "All rights reserved.",
};
const char *kLegalLines[] = {
    "This software is provided as is, without warranty of any kind.",
    "Its use, copying and distribution follow the licence that came with it.",
    "It loads OpenSSL at run time and includes zlib, LZ4 and cJSON,",
    "each under its own licence.",
};

// Prints one piece inside the box.  Pieces of 79 characters touch the edge;
// longer ones get no right edge.
void boxPiece(FILE *f, const std::string &piece) {
  std::string line = "| " + piece;
  if (piece.size() <= kInner) {
    line.append(kInner - piece.size(), ' ');
    line += " |";
  } else if (piece.size() == kInner + 1) {
    line += "|";
  }
  line += "\n";
  fputs(line.c_str(), f);
}

// Cuts text at each newline, at a blank met after the 76th character of a
// piece and after 2,045 characters; the newline or blank at a cut is dropped.
void boxText(FILE *f, const std::string &text) {
  std::string piece;
  bool pending = true;  // an empty text still makes one (empty) line
  for (char c : text) {
    if (c == '\n' || (c == ' ' && piece.size() >= kCutAfter)) {
      boxPiece(f, piece);
      piece.clear();
      pending = false;
      continue;
    }
    piece += c;
    pending = true;
    if (piece.size() == kPieceMax) {
      boxPiece(f, piece);
      piece.clear();
      pending = false;
    }
  }
  if (pending) boxPiece(f, piece);
}

void boxCentred(FILE *f, const std::string &text) {
  if (text.size() < kInner) {
    boxText(f, std::string((kInner - text.size()) / 2, ' ') + text);
  } else {
    boxText(f, text);
  }
}

void rule(FILE *f) {
  fputs(("+" + std::string(kEdge, '-') + "+\n").c_str(), f);
}

std::string format(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  va_list copy;
  va_copy(copy, ap);
  int n = vsnprintf(nullptr, 0, fmt, copy);
  va_end(copy);
  std::string out(n > 0 ? static_cast<size_t>(n) : 0, '\0');
  if (n > 0) vsnprintf(out.data(), out.size() + 1, fmt, ap);
  va_end(ap);
  return out;
}

}  // namespace

void VerBannerWrite(FILE *f, const char *program, const char *description, int legalNotice,
                    const VerBannerFacts &facts) {
  if (program == nullptr) return;
  fputs((" " + std::string(kEdge, '_') + "\n").c_str(), f);
  boxCentred(f, kProductLine);
  for (const char *line : kRightsLines) boxCentred(f, line);
  if (legalNotice) {
    for (const char *line : kLegalLines) boxCentred(f, line);
  }
  rule(f);

  std::string desc = description != nullptr ? description : "";
  if (desc.size() > kDescriptionMax) desc.resize(kDescriptionMax);
  boxText(f, format("   PROGRAM: %s, %s", program, desc.c_str()));
  boxText(f, format("   VERSION: %s", facts.versionText.c_str()));
  boxText(f, format("    COMMIT: %s", facts.commitText.c_str()));
  boxText(f, format(" BUILT FOR: %s", facts.builtFor.c_str()));
  boxText(f, format("RUNNING ON: %d-CPU %s", facts.cpuCount, facts.hostId.c_str()));
  boxText(f, format(" PROCESSOR: %s", facts.processor.c_str()));
  boxText(f, format("    MEMORY: %d MB%s", static_cast<int>(facts.memoryMb), ""));
  boxText(f, format("PROCESS ID: %-8d  DATE: %s%s", facts.processId, facts.date.c_str(), ""));

  bool ruled = false;
  if (facts.dateFormat != "%m/%d/%Y %H:%M:%S %Z" && facts.dateFormat != "%m/%d/%y %H:%M:%S %Z") {
    rule(f);
    ruled = true;
    boxText(f, format("DATEFORMAT: %s ", facts.dateFormat.c_str()));
  }
  for (const auto &[name, value] : facts.variables) {
    if (!ruled) {
      rule(f);
      ruled = true;
    }
    boxText(f, format("  %s = %s", name.c_str(), value.c_str()));
  }
}

void VerEndEdge(FILE *f) {
  fputs(("|" + std::string(kEdge, '_') + "|\n").c_str(), f);
  fflush(f);
}

void VerDashVPrint(FILE *f, const char *program) {
  fprintf(f, "%s %s COMMIT: %s\n", program, VerVersionNumber(), VerCommitString());
}
