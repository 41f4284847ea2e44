// Object reports in both orders, and error records read item by item.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "peer_codec.h"
#include "support/peer_script.h"

namespace {

using peer::ArgKind;
using peer::PeerErrorRecord;
using peer::PeerErrorRecordReader;
using peer::PeerItem;
using peer::PeerObjReport;
using peer::PeerStatus;

using peer_test::V;

// How a value buffer is reversed for the other byte order, by the report's
// implementation and swizzle kind.
TEST(PeerObjReports, ValueBufferIsReversedByKind) {
  // plain is the value as the caller gives it. swapped is what must appear in the encoded body
  // when encoding in swapped order. idxSizeBits alone picks the rule, as each case name says.
  struct Case {
    const char *name;
    uint64_t idxSizeBits;
    std::vector<uint8_t> plain;
    std::vector<uint8_t> swapped;
  };
  const Case cases[] = {
      {"pointers: 8-byte words", 0x0, V({1, 2, 3, 4, 5, 6, 7, 8}), V({8, 7, 6, 5, 4, 3, 2, 1})},
      {"non-sequenceable collection: 8-byte words", 0x2, V({1, 2, 3, 4, 5, 6, 7, 8}),
       V({8, 7, 6, 5, 4, 3, 2, 1})},
      {"bytes, swizzle 0: untouched", 0x001, V({1, 2, 3, 4}), V({1, 2, 3, 4})},
      {"bytes, swizzle 1: 2-byte elements", 0x101, V({1, 2, 3, 4}), V({2, 1, 4, 3})},
      {"bytes, swizzle 2: 4-byte elements", 0x201, V({1, 2, 3, 4, 5, 6, 7, 8}),
       V({4, 3, 2, 1, 8, 7, 6, 5})},
      {"bytes, swizzle 3: 8-byte elements", 0x301, V({1, 2, 3, 4, 5, 6, 7, 8}),
       V({8, 7, 6, 5, 4, 3, 2, 1})},
      {"special: untouched", 0x3, V({1, 2, 3, 4, 5, 6, 7, 8}), V({1, 2, 3, 4, 5, 6, 7, 8})},
  };
  // The header fields get asymmetric and negative values, so any field written in the wrong order
  // or losing its sign fails the round trip.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    PeerObjReport r;
    r.namedSize = -3;
    r.spare = 0xABCD;
    r.objId = 0x0102030405060708;
    r.objClass = 0x1122334455667788;
    r.firstOffset = -1;
    r.idxSizeBits = c.idxSizeBits;
    r.value = c.plain;
    std::vector<uint8_t> body = peer::PeerEncodeReports({r}, true);
    // A 40-byte header plus the value padded to 8. The 4-byte values also give 40 + 8 = 48.
    ASSERT_EQ(body.size(), 40 + 8u);
    EXPECT_EQ(body[0], 0);  // value-buffer size, most significant byte first
    // The size is 4 or 8, so it fits in the low byte, which comes last.
    EXPECT_EQ(body[3], c.plain.size());
    // The value buffer starts right after the 40-byte header.
    EXPECT_EQ(std::vector<uint8_t>(body.begin() + 40, body.begin() + 40 + c.plain.size()),
              c.swapped);
    std::vector<PeerObjReport> back;
    // Decoding with the same swapped flag must give back the report exactly, with the value in its
    // plain order again.
    ASSERT_EQ(peer::PeerDecodeReports(body.data(), body.size(), true, back, nullptr),
              PeerStatus::ok);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0], r);
  }
}

// Each report is a 40-byte header plus 16 value bytes, 56 in all, so the two make 112 bytes.
TEST(PeerObjReports, ReportRunningPastTheEndIsRefused) {
  PeerObjReport r;
  r.value = std::vector<uint8_t>(16, 7);
  std::vector<uint8_t> body = peer::PeerEncodeReports({r, r}, false);
  std::vector<PeerObjReport> got;
  std::string why;
  // With 111 bytes, the second report's header fits (56 + 40 = 96) but its value ends one byte
  // short. The error cites 56, where that report starts.
  EXPECT_EQ(peer::PeerDecodeReports(body.data(), body.size() - 1, false, got, &why),
            PeerStatus::malformed);
  EXPECT_NE(why.find("body runs past the end at offset 56"), std::string::npos) << why;
  // With 95 bytes, the second header itself is one byte short.
  EXPECT_EQ(peer::PeerDecodeReports(body.data(), 56 + 39, false, got, &why), PeerStatus::malformed);
  EXPECT_NE(why.find("header runs past the end"), std::string::npos) << why;
  // An empty body is valid and yields no reports.
  EXPECT_EQ(peer::PeerDecodeReports(body.data(), 0, false, got, &why), PeerStatus::ok);
  EXPECT_TRUE(got.empty());
}

// Builds a bare item with only a kind and a scalar, to feed PeerErrorRecordReader by hand.
PeerItem item(ArgKind kind, uint64_t scalar) {
  PeerItem it;
  it.kind = kind;
  it.scalar = scalar;
  return it;
}

// Reads the items a writer produced for a record.
std::vector<PeerItem> itemsOf(const PeerErrorRecord &rec) {
  // Writes the record, then collects every item the reader gives until it stops with another
  // status.
  peer::PeerWriter w;
  w.errorRecord(rec);
  std::vector<uint8_t> bytes = w.take();
  peer::PeerReader r({});
  r.feed(bytes.data(), bytes.size());
  std::vector<PeerItem> items;
  peer::PeerEvent ev;
  while (r.next(ev) == PeerStatus::ok) items.push_back(ev.item);
  return items;
}

// Twelve arguments (2, 10, …, 90) and a 2,000-character message still come out as eight items. The
// argument list and the texts each travel as one item however long they are.
TEST(PeerErrorRecord, RoundTripsWithAnyNumberOfArgumentsAndLongTexts) {
  PeerErrorRecord rec;
  rec.category = 231169;
  rec.exceptionObj = 0x7701;
  rec.number = 2259;
  rec.context = 0x8801;
  rec.fatal = true;
  for (uint64_t i = 0; i < 12; i++) rec.args.push_back(i * 8 + 2);
  rec.message = std::string(2000, 'm');  // the peer sends what it is given
  rec.reason = "why";
  std::vector<PeerItem> items = itemsOf(rec);
  ASSERT_EQ(items.size(), 8u);
  PeerErrorRecordReader reader;
  std::string why;
  // The reader answers needMore until the eighth item completes the record.
  for (size_t i = 0; i < 7; i++) ASSERT_EQ(reader.add(items[i], &why), PeerStatus::needMore);
  ASSERT_EQ(reader.add(items[7], &why), PeerStatus::ok) << why;
  EXPECT_TRUE(reader.present());
  EXPECT_EQ(reader.record(), rec);
  // Once complete, the reader refuses any further item.
  EXPECT_EQ(reader.add(items[0], &why), PeerStatus::malformed);
}

// The optional reader finishes on this category alone, with present() false. The plain reader
// below still waits for the remaining items.
TEST(PeerErrorRecord, OptionalRecordEndsAtCategoryOne) {
  PeerItem category;
  category.kind = ArgKind::oop;
  category.scalar = peer::kPeerOopIllegal;
  PeerErrorRecordReader optional(true);
  std::string why;
  ASSERT_EQ(optional.add(category, &why), PeerStatus::ok);
  EXPECT_FALSE(optional.present());

  // Outside an optional place a category of 1 is just a value.
  PeerErrorRecordReader plain;
  EXPECT_EQ(plain.add(category, &why), PeerStatus::needMore);
}

// A default record still gives eight items. Feeding items[1] a second time puts an OOP in the
// third slot, where the number is due.
TEST(PeerErrorRecord, WrongItemIsNamed) {
  PeerErrorRecord rec;
  std::vector<PeerItem> items = itemsOf(rec);
  ASSERT_EQ(items.size(), 8u);
  PeerErrorRecordReader reader;
  std::string why;
  ASSERT_EQ(reader.add(items[0], &why), PeerStatus::needMore);
  ASSERT_EQ(reader.add(items[1], &why), PeerStatus::needMore);
  EXPECT_EQ(reader.add(items[1], &why), PeerStatus::malformed);  // an OOP where INT is due
  EXPECT_NE(why.find("number INT"), std::string::npos) << why;
}

// Hand-built items in record order: category, exception, number, context, fatal, then three empty
// arrays for arguments, message and reason.
TEST(PeerErrorRecord, AnyNonZeroFatalByteIsTrue) {
  PeerErrorRecordReader reader;
  std::string why;
  PeerItem oop = item(ArgKind::oop, 0x14);
  PeerItem number = item(ArgKind::int32, uint64_t(int64_t(-5)));
  PeerItem fatal = item(ArgKind::boolean, 2);
  PeerItem empty = item(ArgKind::emptyArray, 0);
  for (const PeerItem &it : {oop, oop, number, oop, fatal, empty, empty})
    ASSERT_EQ(reader.add(it, &why), PeerStatus::needMore) << why;
  ASSERT_EQ(reader.add(empty, &why), PeerStatus::ok) << why;
  EXPECT_TRUE(reader.record().fatal);
  // The scalar carries the two's-complement bits of -5, which come back as a signed number.
  EXPECT_EQ(reader.record().number, -5);
  EXPECT_TRUE(reader.record().args.empty());
}

}  // namespace
