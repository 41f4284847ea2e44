// The output writer: every text the tool prints goes to the stack of
// output files, then (with the echo on) to the terminal, escaped, or to a
// file or pipe, raw.  While initialization files run with buffering on,
// the terminal's share is held in chunks until it is known to be wanted.
#include <cstring>
#include <mutex>

#include "vt_state.h"
#include "vt_text.h"
#include "vt_tool.h"

// The terminal gets the text escaped by VtEscapeForTty, under the xterm setting; a file or pipe
// gets the bytes unchanged. The utf8 flag matters only to the escaper.
static void writeTarget(FILE *target, bool isTty, const char *text, size_t length, bool utf8) {
  if (isTty) {
    std::string shown = VtEscapeForTty(text, length, utf8, Vt().xterm);
    std::fwrite(shown.data(), 1, shown.size(), target);
  } else {
    std::fwrite(text, 1, length, target);
  }
}

// Each chunk holds at most TEXT_SIZE-1 bytes, and a NUL is kept after the used part on every copy.
// Example: the tail has 10 bytes free. A 100-byte text goes whole into a new chunk; a 300-byte
// text puts 10 bytes in the tail and 290 in the next chunk.
static void appendToBuffer(const char *text, size_t length) {
  VtTool &t = Vt();
  constexpr size_t room = VtLogBufChunk::TEXT_SIZE - 1;
  auto newChunk = [&t] {
    t.chunks.push_back(std::make_unique<VtLogBufChunk>());
    return t.chunks.back().get();
  };
  VtLogBufChunk *tail = t.chunks.empty() ? newChunk() : t.chunks.back().get();
  if (tail->used + length > room && length <= 256) {
    // A short text is not split: it goes whole into a fresh chunk.
    tail = newChunk();
  }
  while (length > 0) {
    size_t n = room - tail->used;
    if (n == 0) {
      tail = newChunk();
      continue;
    }
    if (n > length) {
      n = length;
    }
    std::memcpy(tail->text + tail->used, text, n);
    tail->used += n;
    tail->text[tail->used] = '\0';
    text += n;
    length -= n;
  }
}

// Both shown callers hold outputLock here. The output-file stack is walked from the top down, and
// each file counts its newlines and takes the raw bytes.
void VtLogWrite(const char *text, size_t length, bool echo, bool flushNow, bool utf8,
                bool toStderr) {
  VtTool &t = Vt();
  for (int i = t.outTop; i >= 0; --i) {
    VtOutFile &o = t.out[i];
    for (size_t k = 0; k < length; ++k) {
      if (text[k] == '\n') {
        ++o.newlineCount;
      }
    }
    std::fwrite(text, 1, length, o.file);
    if (flushNow && t.loggerFlush) {
      std::fflush(o.file);
    }
    // Returning here also keeps the text off the terminal, so the echo is reached only when every
    // open file passes its output lower.
    if (o.alsoLower == 0) {
      return;
    }
  }
  if (!echo) {
    return;
  }
  // Only non-flushed text is held. A flushNow text goes out at once, ahead of any chunks still
  // held.
  if (t.buffering && !flushNow) {
    appendToBuffer(text, length);
    return;
  }
  FILE *target = toStderr ? stderr : stdout;
  writeTarget(target, toStderr ? t.stderrIsTty : t.stdoutIsTty, text, length, utf8);
  // stderr is always flushed. stdout is flushed only when both flushNow and loggerFlush are set.
  if ((flushNow && t.loggerFlush) || toStderr) {
    std::fflush(target);
  }
  // The near-line remark is shown once, after the next terminal write, and always goes to stdout.
  // It starts with a space if the text ended its line, otherwise with a newline so that it begins
  // a fresh line.
  if (t.nearLineDue && t.stdoutIsTty) {
    t.nearLineDue = false;
    const VtInFile &top = t.in[t.inDepth];
    bool endedLine = length > 0 && text[length - 1] == '\n';
    std::string remark = std::string(1, endedLine ? ' ' : '\n') + "Near line " +
                         std::to_string(top.lineCount) + " of file " + top.name + "\n";
    writeTarget(stdout, true, remark.data(), remark.size(), true);
  }
}

void VtLogWriteLocked(const char *text, size_t length, bool echo, bool flushNow, bool utf8,
                      bool toStderr) {
  // Empty text returns before taking the lock.
  if (length == 0) {
    return;
  }
  std::lock_guard<std::recursive_mutex> hold(Vt().outputLock);
  VtLogWrite(text, length, echo, flushNow, utf8, toStderr);
}

void VtWrite(const std::string &text) {
  VtLogWriteLocked(text.data(), text.size(), Vt().echo, false, false, false);
}

void VtWriteUtf8(const std::string &text) {
  VtLogWriteLocked(text.data(), text.size(), Vt().echo, false, true, false);
}

// With print false the held chunks are dropped unseen. Either way buffering ends, so later writes
// go straight out.
void VtFlushInitBuffer(bool print) {
  VtTool &t = Vt();
  std::lock_guard<std::recursive_mutex> hold(t.outputLock);
  if (print) {
    for (const auto &chunk : t.chunks) {
      writeTarget(stdout, t.stdoutIsTty, chunk->text, chunk->used, false);
    }
    std::fflush(stdout);
  }
  t.chunks.clear();
  t.buffering = false;
}

// currentOut is flushed only when it is a separate file from stdout.
void VtFlushAll() {
  VtTool &t = Vt();
  if (t.currentOut != nullptr && t.currentOut != stdout) {
    std::fflush(t.currentOut);
  }
  std::fflush(stdout);
  std::fflush(stderr);
}
