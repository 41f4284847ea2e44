// Client file actions that read and write open files: characters, blocks,
// lines, and bytes written as decimal text.
//
// Reads go through the record's buffer, so that mixing these actions
// (a line, then a block, then numbers) never skips or repeats a byte.
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "err_num.h"
#include "rpc_cfile.h"
#include "rpc_cfile_actions.h"
#include "twk_err_jump.h"
#include "twk_object.h"
#include "twk_oop.h"

namespace {

// True after copying the session's pending error into rec's error, when
// the last call failed.
bool sessionFailed(ClientFileRec *rec) {
  // TwkErr answers zero when no error is pending, and rec's error then stays as the last action
  // set it.
  TwkErrorSType err;
  if (!TwkErr(&err)) return false;
  CfSessionErrorTo(rec, &err);
  return true;
}

// The term buffer holds one byte more, so a longer String fetches 129 bytes and is raised.
constexpr int kMaxTerminator = 128;
// The prompt buffer is two longer, so a longer prompt is seen and raised.
constexpr int kMaxPrompt = 1023;
constexpr int kLoadChunk = 2048;
constexpr int kPrintChunk = 1024;
// Characters after which the next number starts a new line.
constexpr int kPrintLine = 200;
constexpr char kPastEnd[] = "attempt to read past end of file";

// Low three bits 2 tag an integer held above them; smallIntValue shifts them out and keeps the
// sign, e.g. oop 0x12 gives 2.
bool isSmallInt(OopType oop) {
  return (oop & 7) == 2;
}

int64_t smallIntValue(OopType oop) {
  return static_cast<int64_t>(oop) >> 3;
}

// A number argument, or 2061 with the argument.
int64_t numberArg(OopType oop) {
  int32_t bad = 0;
  // On a non-integer or one beyond 64 bits, the pending session error is taken before the range
  // error is raised with the argument.
  const int64_t v = TwkOopToI64_(oop, &bad);
  if (bad) {
    TwkErr(nullptr);
    CfRaise(TWK_ERR_ARG_RANGE, 1, oop);
  }
  return v;
}

// Bytes buffered but not yet consumed, counted only while bufState is 1: bufFill 100 and readIndex
// 40 leave 60.
int64_t unread(const ClientFileRec *rec) {
  return rec->bufState == 1 ? rec->bufFill - rec->readIndex : 0;
}

// An existing text, such as one from a failed fill, is kept; the error code is never changed here.
void setPastEnd(ClientFileRec *rec) {
  if (rec->errorText == nullptr || rec->errorText[0] == '\0') {
    const int32_t code = rec->errorCode;
    CfRecSetError(rec, code, kPastEnd);
  }
}

// The bytes of text numbers up to maximum, stored into target; runs under
// the caller's error jump, which catches a failed store.
int64_t loadNumbers(ClientFileRec *rec, OopType target, int64_t maximum) {
  uint8_t chunk[kLoadChunk];
  int64_t produced = 0;
  int64_t stored = 0;
  int n = 0;
  while (produced < maximum) {
    int c;
    // Tabs, newlines and spaces between numbers are skipped; a negative answer from CfGetByte ends
    // the load at the test below.
    do {
      c = CfGetByte(rec);
    } while (c == '\t' || c == '\n' || c == ' ');
    if (c < '0' || c > '9') {
      if (c >= 0) rec->readIndex--;  // the byte stays unread
      break;
    }
    int value = 0;
    int digits = 0;
    // At most four digits make a number, and only its low byte is kept: "1234567" gives 1234,
    // stored as 210, then 567, stored as 55. After the fourth digit c is -3, so no fifth byte is
    // read or stepped back.
    while (c >= '0' && c <= '9' && digits < 4) {
      value = value * 10 + (c - '0');
      digits++;
      c = digits < 4 ? CfGetByte(rec) : -3;
    }
    // The byte that ended the digits goes back, so the skip loop or the next action sees it.
    if (c >= 0) rec->readIndex--;
    chunk[n++] = static_cast<uint8_t>(value & 0xFF);
    produced++;
    if (n == kLoadChunk) {
      // Stores take a 1-based index, so the second full chunk lands at 2049.
      TwkStoreBytesInstanceOf(OOP_NIL, target, stored + 1, chunk, n);
      stored += n;
      n = 0;
    }
  }
  if (n > 0) TwkStoreBytesInstanceOf(OOP_NIL, target, stored + 1, chunk, n);
  return produced;
}

// Writes each byte of obj as decimal digits and a space, a newline before a
// number once more than 200 characters followed the last one.
void printNumbers(ClientFileRec *rec, OopType obj) {
  uint8_t bytes[kPrintChunk];
  char text[kPrintChunk * 5 + kPrintChunk / 40 + 8];
  int64_t start = 1;
  // Carried across rounds, so line breaks do not depend on where the fetches split the bytes.
  int64_t sinceNewline = 0;
  for (;;) {
    const int64_t got = TwkFetchBytes_(obj, start, bytes, kPrintChunk);
    // An object with no bytes still writes one space; an empty fetch after a full round just ends
    // the output.
    if (got <= 0) {
      if (start == 1) CfWrite(rec, " ", 1);
      return;
    }
    size_t len = 0;
    for (int64_t i = 0; i < got; i++) {
      // The test comes before each number, so fifty "255 " make 200, which is not more, and a
      // fifty-first reaches 204 before the break.
      if (sinceNewline > kPrintLine) {
        text[len++] = '\n';
        sinceNewline = 0;
      }
      const int w = snprintf(text + len, sizeof text - len, "%u ", unsigned(bytes[i]));
      len += static_cast<size_t>(w);
      sinceNewline += w;
    }
    CfWrite(rec, text, static_cast<int64_t>(len));
    // A short fetch is the object's end; full rounds go on at 1025, 2049 and so on.
    if (got < kPrintChunk) return;
    start += got;
  }
}

}  // namespace

// Answers the next byte as a Character, nil when the file is not open or nothing was read, and
// SmallInteger -2 when the fill answers -2; it refills only once the buffer is used up.
OopType TwfGetC(OopType file) {
  ClientFileRec *rec = CfFind(file);
  if (rec == nullptr) return OOP_NIL;
  CfRecClearError(rec);
  if (unread(rec) <= 0) {
    const int64_t r = CfFillBuffer(rec, CF_BUFFER_SIZE, nullptr);
    if (r == -2) return CfSmallInt(-2);
    if (r <= 0) return OOP_NIL;
  }
  const uint8_t c = rec->buffer[rec->readIndex++];
  // The byte code sits above the tag byte, the form TwfPutC decodes with c >> 8.
  return (static_cast<OopType>(c) << 8) | TWK_CHARACTER_TAG;
}

// The argument is checked and raised before the open test, so a bad one raises even for a file
// that is not open.
OopType TwfPutC(OopType file, OopType c) {
  ClientFileRec *rec = CfFind(file);
  int value;
  if (isSmallInt(c)) {
    if (smallIntValue(c) < 0 || smallIntValue(c) > 255) CfRaise(TWK_ERR_ARG_RANGE, 1, c);
    value = static_cast<int>(smallIntValue(c));
  } else if ((c & 0xFF) == TWK_CHARACTER_TAG) {
    if ((c >> 8) > 255) CfRaise(TWK_ERR_ARG_RANGE, 1, c);
    value = static_cast<int>(c >> 8);
  } else {
    CfRaise(TWK_ERR_NOT_BYTE_CHARACTER, 3, c, TWK_CLASS_CHARACTER, TWK_CLASS_SMALL_INTEGER);
  }
  if (rec == nullptr) return OOP_NIL;
  CfRecClearError(rec);
  if (CfPutC(rec, value)) return OOP_TRUE;
  // A text left by CfPutC is kept; only a failure without one gets the generic text.
  if (rec->errorText == nullptr || rec->errorText[0] == '\0') {
    CfRecSetError(rec, rec->errorCode, "fputc failed");
  }
  return OOP_NIL;
}

// Answers the bytes stored (size times count when complete), not the number of elements.
OopType TwfRead(OopType file, OopType target, OopType size, OopType count) {
  ClientFileRec *rec = CfFind(file);
  const int64_t n = numberArg(count);
  const int64_t sz = numberArg(size);
  // A whole element must fit the buffer, so each round can hold at least one.
  if (sz < 1 || sz > CF_BUFFER_SIZE) CfRaise(TWK_ERR_ARG_RANGE, 1, size);
  int64_t total = 0;
  if (n < 0 || __builtin_mul_overflow(n, sz, &total)) CfRaise(TWK_ERR_ARG_RANGE, 1, count);
  if (rec == nullptr) return OOP_NIL;
  CfRecClearError(rec);
  // Rounds take whole elements only: a 10-byte buffer and size 3 give 9.
  const int64_t perRound = (CF_BUFFER_SIZE / sz) * sz;
  int64_t stored = 0;
  while (stored < total) {
    int64_t want = total - stored;
    if (want > perRound) want = perRound;
    const int64_t avail = CfFillBuffer(rec, want, "");
    // need is one element, or the smaller remainder; fewer available bytes than that end the read.
    const int64_t need = want < sz ? want : sz;
    if (avail < need) {
      if (avail == -2) return CfSmallInt(-2);
      // An error code drops the partial result; otherwise bytes already stored are answered, and
      // only a read that stored nothing gets the past-end text and 0.
      if (rec->errorCode != 0) return OOP_NIL;
      if (stored > 0) return CfSmallInt(stored);
      setPastEnd(rec);
      return CfSmallInt(0);
    }
    const int64_t take = avail < want ? avail : want;
    TwkStoreBytesInstanceOf(OOP_NIL, target, stored + 1, rec->buffer + rec->readIndex, take);
    // A failed store answers nil before readIndex moves, so those bytes stay unread.
    if (sessionFailed(rec)) return OOP_NIL;
    rec->readIndex += take;
    stored += take;
  }
  return CfSmallInt(stored);
}

OopType TwfWrite(OopType file, OopType source, OopType size, OopType count) {
  ClientFileRec *rec = CfFind(file);
  const int64_t sz = numberArg(size);
  const int64_t n = numberArg(count);
  // Unlike TwfRead, size 0 is allowed; it writes nothing and answers 0.
  if (sz < 0) CfRaise(TWK_ERR_ARG_RANGE, 1, size);
  // size x count comes from the session process: an overflow would make a
  // small product that passes the size check below.
  int64_t total = 0;
  if (n < 0 || __builtin_mul_overflow(sz, n, &total)) CfRaise(TWK_ERR_ARG_RANGE, 1, count);
  if (rec == nullptr) return OOP_NIL;
  // The source size is checked only when there is something to write; if CfMapAlive answers false
  // the action answers nil without raising.
  if (total > 0) {
    const int64_t have = TwkFetchSize_(source);
    TwkErr(nullptr);
    if (!CfMapAlive()) return OOP_NIL;
    if (have < total) CfRaise(TWK_ERR_SOURCE_TOO_SMALL, 2, source, CfSmallInt(total));
  }
  CfRecClearError(rec);
  // Unread bytes held in the buffer are given up before writing; a nonzero answer ends with nil.
  if (CfDropReadBuffer(rec) != 0) return OOP_NIL;
  uint8_t chunk[CF_BUFFER_SIZE];
  int64_t done = 0;
  while (done < total) {
    const int64_t want = total - done > CF_BUFFER_SIZE ? CF_BUFFER_SIZE : total - done;
    const int64_t got = TwkFetchBytes_(source, done + 1, chunk, want);
    if (sessionFailed(rec)) return OOP_NIL;
    if (got <= 0) break;
    // Clearing the stream's indicators first means one left from an earlier call is not still set
    // when this write is checked.
    if (rec->compressed) {
      gzclearerr(rec->gz);
    } else {
      clearerr(rec->stream);
    }
    const int64_t w = CfWrite(rec, chunk, got);
    if (w <= 0 || rec->errorCode != 0) break;
    // A short write advances done by its count and the loop writes the rest.
    done += w;
  }
  // Any error code answers nil even after some bytes were written.
  if (rec->errorCode != 0) return OOP_NIL;
  return CfSmallInt(done);
}

// Reads through the terminator into target from position, creating a String when target is nil,
// and answers target cut to the line's end.
OopType TwfGetLine(OopType file, OopType target, OopType position, OopType terminator,
                   OopType prompt) {
  ClientFileRec *rec = CfFind(file);
  uint8_t term[kMaxTerminator + 1];
  int64_t termLen = 0;
  if (isSmallInt(terminator)) {
    if (smallIntValue(terminator) < 0 || smallIntValue(terminator) > 255) {
      CfRaise(TWK_ERR_ARG_RANGE, 1, terminator);
    }
    term[0] = static_cast<uint8_t>(smallIntValue(terminator));
    termLen = 1;
  } else {
    // The terminator's bytes from its first (the session process's start
    // index 0 is not used: every other byte fetch sends a 1-based index).
    termLen = (terminator & 7) == 1 && TwkIsKindOfClass(terminator, TWK_CLASS_STRING)
                  ? TwkFetchBytes_(terminator, 1, term, kMaxTerminator + 1)
                  : 0;
    // A non-String gives length 0 and a String over 128 bytes fetches 129; both are raised.
    TwkErr(nullptr);
    if (termLen < 1 || termLen > kMaxTerminator) CfRaise(TWK_ERR_ARG_RANGE, 1, terminator);
  }
  char promptText[kMaxPrompt + 2];
  const char *shown = nullptr;
  // A bad prompt raises before the open test; with no prompt, fills get null.
  if (prompt != OOP_NIL) {
    const int64_t got = TwkFetchChars_(prompt, 1, promptText, sizeof promptText);
    TwkErr(nullptr);
    if (got < 1 || got > kMaxPrompt) CfRaise(TWK_ERR_ARG_RANGE, 1, prompt);
    shown = promptText;
  }
  if (rec == nullptr) return OOP_NIL;
  CfRecClearError(rec);
  int64_t pos = 0;
  // The position is checked only after the first fill, so a read that finds nothing answers nil
  // without checking it.
  int first = 1;
  for (;;) {
    if (unread(rec) < termLen) {
      const int64_t r = CfFillBuffer(rec, CF_BUFFER_SIZE - unread(rec), shown);
      if (r == -2) return CfSmallInt(-2);
      // A first round with nothing read answers nil, with the past-end text when at end; later
      // rounds go on with what is buffered unless an error code is set.
      if (r <= 0) {
        if (first && rec->atEnd) setPastEnd(rec);
        if (first || rec->errorCode != 0) return OOP_NIL;
      }
    }
    const int64_t avail = unread(rec);
    const uint8_t *p = rec->buffer + rec->readIndex;
    int64_t chunk = avail;
    int found = 0;
    // chunk includes the terminator: buffered "ab\ncd" with terminator "\n" gives 3, storing
    // "ab\n" and leaving "cd".
    for (int64_t i = 0; i + termLen <= avail; i++) {
      if (p[i] == term[0] && memcmp(p + i, term, static_cast<size_t>(termLen)) == 0) {
        chunk = i + termLen;
        found = 1;
        break;
      }
    }
    // A terminator may straddle the end of the buffered bytes: its first
    // part stays unread until the next fill completes it.
    if (!found && termLen > 1 && avail >= termLen && !rec->atEnd) chunk = avail - termLen + 1;
    if (first) {
      int32_t bad = 0;
      pos = TwkOopToI64_(position, &bad);
      const int64_t targetSize = target == OOP_NIL ? 0 : TwkFetchSize_(target);
      TwkErr(nullptr);
      if (!CfMapAlive()) return OOP_NIL;
      // Position runs from 1 to the target's size plus one, so a line may be appended at the end;
      // a nil target allows only 1.
      if (bad || pos < 1 || pos > targetSize + 1) CfRaise(TWK_ERR_ARG_RANGE, 1, position);
      first = 0;
    }
    if (chunk == 0) break;
    if (target == OOP_NIL) {
      // The new String is sized for the first chunk; later chunks are stored after it.
      target = TwkCreateByteObj(TWK_CLASS_STRING, OOP_ILLEGAL, nullptr, chunk, 0, 0);
      if (sessionFailed(rec)) return OOP_NIL;
    }
    TwkStoreBytesInstanceOf(OOP_NIL, target, pos, p, chunk);
    if (sessionFailed(rec)) return OOP_NIL;
    rec->readIndex += chunk;
    pos += chunk;
    if (found) break;
  }
  if (target == OOP_NIL) return OOP_NIL;
  const int64_t size = TwkFetchSize_(target);
  if (sessionFailed(rec)) return OOP_NIL;
  // A longer target is cut to end with the line: size 10, position 1 and "ab\n" leave pos 4 and
  // size 3.
  if (size > pos - 1) {
    TwkSetVaryingSize(target, pos - 1);
    if (sessionFailed(rec)) return OOP_NIL;
  }
  return target;
}

// Answers how many numbers were parsed, at most maximum; each fills one byte of target.
OopType TwfLoadByteStrings(OopType file, OopType target, OopType maximum) {
  ClientFileRec *rec = CfFind(file);
  const int64_t max = numberArg(maximum);
  if (rec == nullptr) return OOP_NIL;
  CfRecClearError(rec);
  // A failed store jumps to the else branch; produced is volatile because it changes between
  // setjmp and a possible jump.
  jmp_buf jb;
  volatile int64_t produced = 0;
  if (setjmp(jb) == 0) {
    TwkPushErrJump(jb);
    produced = loadNumbers(rec, target, max);
    TwkPopErrJump(jb);
  } else {
    TwkErrorSType err;
    TwkErr(&err);
    CfSessionErrorTo(rec, &err);
    return OOP_NIL;
  }
  return CfSmallInt(produced);
}

// Writes the bytes as decimal text and answers file, or nil after a session failure, which becomes
// rec's error.
OopType TwfPrintBytes(OopType file, OopType bytes) {
  ClientFileRec *rec = CfFind(file);
  if (rec == nullptr) return OOP_NIL;
  CfRecClearError(rec);
  jmp_buf jb;
  if (setjmp(jb) == 0) {
    TwkPushErrJump(jb);
    printNumbers(rec, bytes);
    TwkPopErrJump(jb);
  } else {
    TwkErrorSType err;
    TwkErr(&err);
    CfSessionErrorTo(rec, &err);
    return OOP_NIL;
  }
  return file;
}
