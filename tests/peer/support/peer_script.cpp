// Writing and checking scripted stream contents.
#include "support/peer_script.h"

#include <gtest/gtest.h>

namespace peer_test {

using peer::ArgKind;
using peer::PeerEvent;
using peer::PeerEventKind;
using peer::PeerStatus;

// Builds a command step with the sequence in `a` and the request code in `b`. WriteScript narrows
// them back to 16 and 8 bits, while checkStep compares them at full width against the event's seq
// and code.
Step Cmd(uint16_t seq, uint8_t code) {
  Step s;
  s.op = Op::command;
  s.a = seq;
  s.b = code;
  return s;
}

// Builds a step whose only payload is the scalar in `a`. WriteScript casts it to the width of each
// writer call, so a negative int32 passed as uint64_t(-5) is written as -5, and 0x1ff given for a
// signal, pad or byte is cut to 0xff.
Step Simple(Op op, uint64_t value) {
  Step s;
  s.op = op;
  s.a = value;
  return s;
}

// maxChunk is handed unchanged to the writer's byteArray, so the writer decides how the array is
// chunked. The check only compares the reassembled text, so any chunking must read back as the
// same text.
Step Bytes(std::string text, size_t maxChunk) {
  Step s;
  s.op = Op::byteArray;
  s.text = std::move(text);
  s.maxChunk = maxChunk;
  return s;
}

// `kind` is both the array kind given to word8Array and the item kind checkStep expects, except
// when `words` is empty: then an emptyArray item is expected.
Step Words(ArgKind kind, std::vector<uint64_t> words, size_t maxChunk) {
  Step s;
  s.op = Op::word8Array;
  s.kind = kind;
  s.words = std::move(words);
  s.maxChunk = maxChunk;
  return s;
}

// The check widens each value with sign extension, so -1 is expected in the reader's words as
// 0xffffffffffffffff.
Step Ints(std::vector<int32_t> ints, size_t maxChunk) {
  Step s;
  s.op = Op::intArray;
  s.ints = std::move(ints);
  s.maxChunk = maxChunk;
  return s;
}

Step Units(std::vector<uint16_t> units, size_t maxChunk) {
  Step s;
  s.op = Op::u16Array;
  s.units = std::move(units);
  s.maxChunk = maxChunk;
  return s;
}

// Takes no chunk size: WriteScript gives the text's full size as the chunk length, so this one
// chunk carries the whole array.
Step CompressedBytes(std::string text) {
  Step s;
  s.op = Op::compressedBytes;
  s.text = std::move(text);
  return s;
}

// The status rides in `a`. The reports are encoded in WriteScript with the script's byte order and
// decoded in checkStep with that same order.
Step TravBuf(std::vector<peer::PeerObjReport> reports, uint32_t status) {
  Step s;
  s.op = Op::travBuf;
  s.reports = std::move(reports);
  s.a = status;
  return s;
}

// A vyl step also makes CheckReadsAs open its reader in vylObjInfo mode for the whole stream, not
// just for this step.
Step Info(const peer::PeerObjInfo &info, bool vyl) {
  Step s;
  s.op = vyl ? Op::vylObjInfo : Op::objInfo;
  s.info = info;
  return s;
}

// Becomes several item events on the reading side. checkStep gathers them back into one record
// with a PeerErrorRecordReader.
Step ErrorRecord(peer::PeerErrorRecord record) {
  Step s;
  s.op = Op::errorRecord;
  s.error = std::move(record);
  return s;
}

// Each step becomes one writer call, in the given order, and the writer's bytes are taken once at
// the end. `swapped` sets the writer's byte order and also the order in which travBuf reports are
// encoded.
std::vector<uint8_t> WriteScript(const std::vector<Step> &steps, bool swapped) {
  peer::PeerWriter w({.swapped = swapped});
  for (const Step &s : steps) {
    switch (s.op) {
      case Op::command:
        w.command(uint16_t(s.a), uint8_t(s.b));
        break;
      case Op::hardBreak:
        w.hardBreak();
        break;
      case Op::softBreak:
        w.softBreak();
        break;
      case Op::result:
        w.result();
        break;
      case Op::errorHeader:
        w.errorHeader();
        break;
      case Op::signal:
        w.signal(uint8_t(s.a));
        break;
      case Op::pad1:
        w.pad1();
        break;
      case Op::padN:
        w.padN(uint8_t(s.a));
        break;
      case Op::canonInt:
        w.canonInt(uint32_t(s.a));
        break;
      case Op::byteItem:
        w.byteItem(uint8_t(s.a));
        break;
      case Op::boolItem:
        w.boolItem(uint8_t(s.a));
        break;
      case Op::int32:
        w.int32(int32_t(s.a));
        break;
      case Op::uint32:
        w.uint32(uint32_t(s.a));
        break;
      case Op::oop:
        w.oop(s.a);
        break;
      case Op::i64:
        w.i64(int64_t(s.a));
        break;
      case Op::u64:
        w.u64(s.a);
        break;
      case Op::emptyArray:
        w.emptyArray();
        break;
      case Op::byteArray:
        w.byteArray(std::string_view(s.text), s.maxChunk);
        break;
      case Op::word8Array:
        w.word8Array(s.kind, s.words, s.maxChunk);
        break;
      case Op::intArray:
        w.intArray(s.ints, s.maxChunk);
        break;
      case Op::u16Array:
        w.u16Array(s.units, s.maxChunk);
        break;
      case Op::compressedBytes:
        // The text size is passed both as this chunk's length and as the array's total. The final
        // true is passed straight through to arrayChunk.
        w.arrayChunk(ArgKind::byteArray,
                     {reinterpret_cast<const uint8_t *>(s.text.data()), s.text.size()},
                     s.text.size(), true);
        break;
      case Op::travBuf:
        // The reports are encoded here, so the report blob and the surrounding packet follow the
        // same `swapped` flag.
        w.travBuf(peer::PeerEncodeReports(s.reports, swapped), uint32_t(s.a), false);
        break;
      case Op::objInfo:
      case Op::vylObjInfo:
        w.objInfo(s.info, s.op == Op::vylObjInfo);
        break;
      case Op::errorRecord:
        w.errorRecord(s.error);
        break;
    }
  }
  return w.take();
}

namespace {

// Wraps a PeerReader around a byte vector that it only refers to, so the vector must outlive it.
// It feeds either every byte at construction or one byte each time the reader asks for more.
class EventSource {
 public:
  EventSource(const std::vector<uint8_t> &bytes, bool swapped, bool vyl, bool oneByte)
      : bytes_(bytes), reader_({.swapped = swapped, .vylObjInfo = vyl}), oneByte_(oneByte) {
    // In whole mode fed_ is set to the full size, so next() never feeds again and any later
    // needMore is reported as an early end.
    if (!oneByte_) {
      reader_.feed(bytes_.data(), bytes_.size());
      fed_ = bytes_.size();
    }
  }

  // The next event, feeding one byte at a time when asked to.
  bool next(PeerEvent &ev) {
    // Loops until the reader yields an event. A malformed status fails the test with the reader's
    // message; any other non-ok status feeds one more byte. An event spanning 10 bytes in one-byte
    // mode can therefore take 10 rounds.
    for (;;) {
      PeerStatus st = reader_.next(ev);
      if (st == PeerStatus::ok) return true;
      if (st == PeerStatus::malformed) {
        ADD_FAILURE() << "malformed: " << reader_.error();
        return false;
      }
      // Every byte is already fed but the reader still wants more, so the stream is shorter than
      // the steps.
      if (fed_ == bytes_.size()) {
        ADD_FAILURE() << "stream ended early";
        return false;
      }
      reader_.feed(&bytes_[fed_++], 1);
    }
  }

  peer::PeerReader &reader() { return reader_; }
  // True once every byte has been handed to the reader. In one-byte mode this shows that the steps
  // consumed the whole stream.
  bool allFed() const { return fed_ == bytes_.size(); }

 private:
  const std::vector<uint8_t> &bytes_;
  peer::PeerReader reader_;
  bool oneByte_;
  size_t fed_ = 0;
};

// Pad steps write bytes but produce no event, so the checks skip them.
bool isPad(const Step &s) {
  return s.op == Op::pad1 || s.op == Op::padN;
}

// A failed ASSERT returns only from this helper. The EXPECT lines after its call in checkStep
// still run, and CheckReadsAs stops at its next HasFatalFailure check. The kinds are compared as
// ints so that a mismatch prints numbers.
void expectItemKind(const PeerEvent &ev, ArgKind kind) {
  ASSERT_EQ(ev.kind, PeerEventKind::item);
  EXPECT_EQ(int(ev.item.kind), int(kind));
}

// Checks one event (or, for an error record, the events it spans).
void checkStep(const Step &s, EventSource &src, bool swapped) {
  PeerEvent ev;
  // An error record spans several item events. They are pulled until the record reader stops
  // answering needMore, and `why` carries its reason if it rejects one.
  if (s.op == Op::errorRecord) {
    peer::PeerErrorRecordReader rec;
    std::string why;
    PeerStatus st = PeerStatus::needMore;
    while (st == PeerStatus::needMore) {
      // A false from next() has already recorded a failure, so this just returns.
      if (!src.next(ev)) return;
      ASSERT_EQ(ev.kind, PeerEventKind::item);
      st = rec.add(ev.item, &why);
    }
    ASSERT_EQ(st, PeerStatus::ok) << why;
    EXPECT_EQ(rec.record(), s.error);
    return;
  }
  // Every other step maps to exactly one event.
  if (!src.next(ev)) return;
  switch (s.op) {
    case Op::command:
      ASSERT_EQ(ev.kind, PeerEventKind::command);
      EXPECT_EQ(ev.seq, s.a);
      EXPECT_EQ(ev.code, s.b);
      break;
    case Op::hardBreak:
      EXPECT_EQ(ev.kind, PeerEventKind::hardBreak);
      break;
    case Op::softBreak:
      EXPECT_EQ(ev.kind, PeerEventKind::softBreak);
      break;
    case Op::result:
      EXPECT_EQ(ev.kind, PeerEventKind::result);
      break;
    case Op::errorHeader:
      EXPECT_EQ(ev.kind, PeerEventKind::errorHeader);
      break;
    case Op::signal:
      ASSERT_EQ(ev.kind, PeerEventKind::signal);
      EXPECT_EQ(ev.signalKind, s.a);
      break;
    case Op::canonInt:
      expectItemKind(ev, ArgKind::canonInt);
      EXPECT_EQ(ev.item.scalar, s.a);
      break;
    case Op::byteItem:
    case Op::boolItem:
      expectItemKind(ev, s.op == Op::byteItem ? ArgKind::byte : ArgKind::boolean);
      EXPECT_EQ(ev.item.scalar, s.a);
      break;
    case Op::int32:
      expectItemKind(ev, ArgKind::int32);
      EXPECT_EQ(ev.item.asInt(), int32_t(s.a));
      break;
    case Op::uint32:
      expectItemKind(ev, ArgKind::uint32);
      EXPECT_EQ(ev.item.scalar, uint32_t(s.a));
      break;
    case Op::oop:
    case Op::i64:
    case Op::u64:
      expectItemKind(ev, s.op == Op::oop   ? ArgKind::oop
                         : s.op == Op::i64 ? ArgKind::i64
                                           : ArgKind::u64);
      EXPECT_EQ(ev.item.scalar, s.a);
      break;
    case Op::emptyArray:
      expectItemKind(ev, ArgKind::emptyArray);
      break;
    case Op::byteArray:
    case Op::compressedBytes:
      // An empty text is expected as an emptyArray item, whichever op wrote it, and asText must
      // still give the empty string.
      expectItemKind(ev, s.text.empty() ? ArgKind::emptyArray : ArgKind::byteArray);
      EXPECT_EQ(ev.item.asText(), s.text);
      break;
    case Op::word8Array:
      expectItemKind(ev, s.words.empty() ? ArgKind::emptyArray : s.kind);
      EXPECT_EQ(ev.item.words, s.words);
      break;
    case Op::intArray: {
      expectItemKind(ev, s.ints.empty() ? ArgKind::emptyArray : ArgKind::intArray);
      std::vector<uint64_t> wide;
      // Builds the expected words by sign-extending each int to 64 bits: 3 stays 3, and -1 becomes
      // 0xffffffffffffffff.
      for (int32_t v : s.ints) wide.push_back(uint64_t(int64_t(v)));
      EXPECT_EQ(ev.item.words, wide);
      break;
    }
    case Op::u16Array:
      expectItemKind(ev, s.units.empty() ? ArgKind::emptyArray : ArgKind::u16Array);
      EXPECT_EQ(ev.item.units, s.units);
      break;
    case Op::travBuf: {
      expectItemKind(ev, ArgKind::objReports);
      // The status was carried in the step's `a` by TravBuf.
      EXPECT_EQ(ev.item.status, s.a);
      std::vector<peer::PeerObjReport> got;
      std::string why;
      // The blob is decoded with the same byte order that WriteScript used to encode it.
      ASSERT_EQ(
          peer::PeerDecodeReports(ev.item.bytes.data(), ev.item.bytes.size(), swapped, got, &why),
          PeerStatus::ok)
          << why;
      EXPECT_EQ(got, s.reports);
      break;
    }
    case Op::objInfo:
    case Op::vylObjInfo:
      expectItemKind(ev, ArgKind::objInfo);
      EXPECT_EQ(ev.item.objInfo, s.info);
      break;
    // Pads are skipped by CheckReadsAs and error records return above, so only an unknown op lands
    // here.
    default:
      ADD_FAILURE() << "unexpected step";
  }
}

}  // namespace

// Requires the events to match the steps one for one, with pads skipped. Afterwards the reader
// must hold no further event, no buffered bytes and no open array, and the recorded packets must
// rejoin into the input.
void CheckReadsAs(const std::vector<uint8_t> &bytes, const std::vector<Step> &steps, bool swapped,
                  bool oneByteAtATime) {
  bool vyl = false;
  // A single vylObjInfo step switches the reader's decoding for the whole stream.
  for (const Step &s : steps) vyl = vyl || s.op == Op::vylObjInfo;
  EventSource src(bytes, swapped, vyl, oneByteAtATime);
  for (const Step &s : steps) {
    if (isPad(s)) continue;  // the reader drops alignment packets
    checkStep(s, src, swapped);
    // Stops at the first fatal failure, because the later steps would be matched against a
    // misaligned stream.
    if (testing::Test::HasFatalFailure()) return;
  }
  PeerEvent extra;
  // needMore is the only status allowed once every step has been matched, meaning no event
  // remains.
  EXPECT_EQ(src.reader().next(extra), PeerStatus::needMore) << "events left over";
  EXPECT_TRUE(src.allFed());
  EXPECT_EQ(src.reader().buffered(), 0u);
  EXPECT_FALSE(src.reader().inArray());

  // The recorded packets are exactly the stream, cut at packet boundaries.
  std::vector<uint8_t> joined;
  // The wire bytes of every packet, in order, must add up to exactly the input, with nothing lost
  // or repeated.
  for (const peer::PeerPacket &p : src.reader().packets())
    joined.insert(joined.end(), p.wire.begin(), p.wire.end());
  EXPECT_EQ(joined, bytes);
}

}  // namespace peer_test
