// The exported records: layouts as C and C++ see them, defaults, the member
// functions' bit rules, traversal buffers and their report walks.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "twk_date_time.h"
#include "twk_obj_rep.h"
#include "twk_object.h"
#include "twk_records.h"
#include "twk_trav_buf.h"
#include "twk_user_action.h"

namespace records_test {

// Defined in records_c_test.c and compiled as C; extern "C" keeps the names unmangled so that the
// link resolves.
extern "C" void twkRecordLayoutsFromC(size_t *out);
extern "C" int twkCountReportsFromC(const TwkTravBufType *buf);

TEST(RecordsTest, LayoutsAreTheSameInCAndCpp) {
  // The order must match the C function's writes entry by entry; a mismatch is reported by its
  // index.
  const size_t cpp[] = {
      sizeof(TwkObjRepHdrSType),
      offsetof(TwkObjRepHdrSType, idxSizeBits),
      sizeof(TwkObjRepSType),
      sizeof(TwkObjInfoSType),
      offsetof(TwkObjInfoSType, flagBits),
      sizeof(TwkVylInfoSType),
      offsetof(TwkVylInfoSType, vylExtra),
      sizeof(TwkVylInfoArgType),
      offsetof(TwkVylInfoArgType, flags),
      sizeof(TwkFetchObjInfoArgsSType),
      offsetof(TwkFetchObjInfoArgsSType, reserved),
      sizeof(TwkDateAndTime),
      offsetof(TwkDateAndTime, dayOfYear),
      sizeof(TwkPosixDateAndTime),
      sizeof(TwkDateTimeSType),
      offsetof(TwkDateTimeSType, timeZone),
      sizeof(TwkX509LoginArg),
      offsetof(TwkX509LoginArg, sessionIsReadOnly),
      sizeof(TwkClampedTravArgsSType),
      sizeof(TwkUserActionRec),
      offsetof(TwkUserActionRec, library),
  };
  // Zero-filled and sized from cpp, so the C side must write exactly that many entries.
  size_t c[sizeof cpp / sizeof cpp[0]] = {};
  twkRecordLayoutsFromC(c);
  for (size_t i = 0; i < sizeof cpp / sizeof cpp[0]; i++) EXPECT_EQ(c[i], cpp[i]) << "entry " << i;
  // The fixed layouts.
  EXPECT_EQ(sizeof(TwkObjRepHdrSType), 40u);
  // The report walks rely on the 40-byte header: the value buffer begins right after it, as
  // ReportHeaderBits checks.
  EXPECT_EQ(offsetof(TwkObjRepHdrSType, objId), 8u);
  EXPECT_EQ(offsetof(TwkObjRepHdrSType, firstOffset), 24u);
  EXPECT_EQ(sizeof(TwkObjInfoSType), 32u);
  EXPECT_EQ(sizeof(TwkVylInfoSType), 48u);
  // Its function and library are pointers: 4 bytes each in the x86 build.
  EXPECT_EQ(sizeof(TwkUserActionRec), sizeof(void *) == 8 ? 72u : 56u);
}

TEST(RecordsTest, ConstructorsSetTheDefaults) {
  // Default constructors set object ids and classes to OOP_ILLEGAL rather than zero.
  const TwkObjInfoSType info;
  EXPECT_EQ(info.objId, OOP_ILLEGAL);
  EXPECT_EQ(info.objClass, OOP_ILLEGAL);
  EXPECT_EQ(info.objSize, 0);
  const TwkVylInfoSType vyl;
  EXPECT_EQ(vyl.objId, OOP_ILLEGAL);
  EXPECT_EQ(vyl.vylBits, 0u);
  const TwkClampedTravArgsSType clamp;
  // Still aggregates: brace initialisation as in C.
  const TwkObjInfoSType braced = {0x101, 0x202, 3, 1, 0, 0};
  EXPECT_EQ(braced.objSize, 3);
  EXPECT_EQ(clamp.clampSpec, OOP_NIL);
  EXPECT_EQ(clamp.resultOop, OOP_NIL);
  EXPECT_EQ(clamp.travBuff, nullptr);
  EXPECT_EQ(clamp.isRestart, 1);
  TwkDateAndTime dt;
  EXPECT_EQ(dt.year, 2001);
  EXPECT_EQ(dt.dayOfYear, 1);
  dt.year = 1999;
  dt.microseconds = 5;
  // initialize() restores the constructor's defaults, overwriting the year and microseconds set
  // just above.
  dt.initialize();
  EXPECT_EQ(dt.year, 2001);
  EXPECT_EQ(dt.microseconds, 0);
  const TwkDateTimeSType d;
  EXPECT_EQ(d.year, 1901);
  EXPECT_EQ(d.dayOfYear, 1);
  EXPECT_EQ(d.timeZone, OOP_NIL);
  const TwkPosixDateAndTime p;
  EXPECT_EQ(p.offsetSeconds, 0);
  const TwkFetchObjInfoArgsSType f;
  EXPECT_EQ(f.info, nullptr);
  const TwkVylInfoArgType va;
  EXPECT_EQ(va.buffer, nullptr);
  TwkX509LoginArg x;
  EXPECT_EQ(x.privateKey, nullptr);
  EXPECT_EQ(x.loginFlags, 0);
  // argsAreFileNames answers the opposite of argsArePemText, so setting the PEM flag turns it to
  // 0.
  EXPECT_EQ(x.argsAreFileNames(), 1);
  x.argsArePemText = 1;
  EXPECT_EQ(x.argsAreFileNames(), 0);
}

TEST(RecordsTest, ReportHeaderBits) {
  TwkObjRepHdrSType h = {};
  // Packs index size 5, the flags word 0x0105 and 2 dynamic instance variables; objImpl 1, the
  // swizzle kind and the indexable flag all come from that flags word.
  h.setIdxSizeBits(5, 0x0105, 2);
  EXPECT_EQ(h.idxSize(), 5u);
  EXPECT_EQ(h.numDynamicIvs(), 2);
  EXPECT_EQ(h.objImpl(), 1);
  EXPECT_EQ(h.byteSwizKind(), TWK_BYTE_SWIZ_2);
  EXPECT_NE(h.isIndexable(), 0u);
  h.namedSize = 3;
  h.setIdxSize(10);
  // objSize is namedSize plus idxSize: 3 + 10 = 13.
  EXPECT_EQ(h.objSize(), 13);
  EXPECT_EQ(h.numDynamicIvs(), 2);  // kept by setIdxSize
  h.namedSize = -1;
  EXPECT_EQ(h.objSize(), 9);  // namedSize is sign-extended
  h.setPartial();
  h.setIsClamped(1);
  h.setNoReadAuth(1);
  h.setOverlayed(1);
  h.setInvariant(1);
  EXPECT_NE(h.isPartial(), 0u);
  EXPECT_EQ(h.isClamped(), 0x80u);
  EXPECT_EQ(h.noReadAuthorization(), 0x40u);
  h.clearPartial();
  EXPECT_EQ(h.isPartial(), 0u);
  h.setObjImpl(7);  // low two bits only
  EXPECT_EQ(h.objImpl(), 3);
  h.setByteSwizKind(TWK_BYTE_SWIZ_8);
  EXPECT_EQ(h.byteSwizKind(), TWK_BYTE_SWIZ_8);
  h.clearBits();
  // clearBits zeroes only the low 16 flag bits; the index size and the dynamic count survive.
  EXPECT_EQ(h.idxSizeBits & 0xffff, 0u);
  EXPECT_EQ(h.idxSize(), 10u);
  EXPECT_EQ(h.numDynamicIvs(), 2);
  h.valueBufSize = 17;
  // usedBytes rounds the value buffer up to 8 and adds the header: 17 rounds to 24, and 24 + 40 =
  // 64.
  EXPECT_EQ(h.usedBytes(), 64u);
  EXPECT_EQ(TwkObjRepHdrSType::usedBytes(0), 40u);
  // valueBufNumOops counts whole 8-byte slots: 17 / 8 = 2, not the 3 slots the rounded size holds.
  EXPECT_EQ(h.valueBufNumOops(), 2u);
  EXPECT_EQ(reinterpret_cast<uint8_t *>(h.nextReport()) - reinterpret_cast<uint8_t *>(&h), 64);
  EXPECT_EQ(h.valueBufferBytes() - reinterpret_cast<uint8_t *>(&h), 40);
}

TEST(RecordsTest, ObjectInformationBits) {
  TwkObjInfoSType info;
  info.setObjImpl(2);
  info.setByteSwizKind(3);
  info.setIndexable(1);
  info.setPlaceHolder();
  EXPECT_EQ(info.objImpl(), 2);
  EXPECT_EQ(info.byteSwizKind(), 3);
  EXPECT_NE(info.isIndexable(), 0);
  // The four setters together give bits() 0x0346.
  EXPECT_EQ(info.bits(), 0x0346);
  info.setIndexable(0);
  EXPECT_EQ(info.isIndexable(), 0);
  info.clearBits();
  EXPECT_EQ(info.bits(), 0);
  TwkVylInfoSType vyl;
  // Bit 21, a value of 3 at bit 17, and bit 34 read back as byte array, char size 3 and large
  // integer. setUtf16 then clears the byte-array flag while setting UTF-16.
  vyl.vylBits = (uint64_t{1} << 21) | (uint64_t{3} << 17) | (uint64_t{1} << 34);
  EXPECT_NE(vyl.isByteArray(), 0u);
  EXPECT_EQ(vyl.charSize(), 3);
  EXPECT_NE(vyl.isLargeInteger(), 0u);
  vyl.setUtf16();
  EXPECT_EQ(vyl.isByteArray(), 0u);
  EXPECT_NE(vyl.isUtf16(), 0u);
}

TEST(RecordsTest, SpecialObjects) {
  // The value 7 lands at bit 8 (0x700) and the class picks the low byte; classes 0x100 apart give
  // tags 8 apart.
  EXPECT_EQ(TwkSpecial56bit::special56bitNew(0x27601, 7), 0x754u);
  EXPECT_EQ(TwkSpecial56bit::special56bitNew(0x27701, 7), 0x75Cu);
  EXPECT_EQ(TwkSpecial56bit::special56bit0_new(1), 0x154u);
  // value sign-extends the 56 bits above the tag, so all ones reads as -1, while unsignedValue
  // gives 2^56 - 1.
  EXPECT_EQ(TwkSpecial56bit::value(~uint64_t{0xff} | 0x54), -1);
  EXPECT_EQ(TwkSpecial56bit::unsignedValue(~uint64_t{0xff} | 0x54), (uint64_t{1} << 56) - 1);
}

TEST(RecordsTest, TraversalBufferSizes) {
  struct Case {
    size_t asked;
    uint32_t allocated;
  };
  // Requests below 2048 get 2048; larger ones round up to a multiple of 8, so 2049 gives 2056 and
  // 4095 gives 4096.
  for (const Case c : {Case{0, 2048}, Case{2049, 2056}, Case{4096, 4096}, Case{4095, 4096}}) {
    TwkTravBufType *b = TwkTravBufType::malloc(c.asked);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->allocatedBytes, c.allocated) << c.asked;
    EXPECT_EQ(b->usedBytes, 0u);
    EXPECT_EQ(b->legalSize(), 1);
    EXPECT_EQ(b->findObjectReport(0x101), nullptr);
    // writeLimit lies exactly allocatedBytes past the start of the body.
    EXPECT_EQ(reinterpret_cast<uint8_t *>(b->writeLimit()) - b->body, c.allocated);
    b->free();
  }
  // The largest buffer is legal by its own check (or cannot be had at all).
  TwkTravBufType *huge = TwkAllocTravBuf(SIZE_MAX);
  if (huge != nullptr) {
    EXPECT_EQ(huge->allocatedBytes, 4294967280u);
    EXPECT_EQ(huge->legalSize(), 1);
    TwkFree(huge);
  }
  TwkTravBufHolder holder(100);
  ASSERT_NE(holder.buf, nullptr);
  EXPECT_EQ(holder.buf->allocatedBytes, 2048u);
  // free also resets buf to nullptr.
  holder.free();
  EXPECT_EQ(holder.buf, nullptr);
}

// Reports whose sizes wrap 32-bit arithmetic: the walk still ends, never
// going backwards or standing still, and reads nothing past the used bytes.
TEST(RecordsTest, WalksEndWhateverTheReportSizes) {
  TwkTravBufHolder holder(2048);
  TwkTravBufType *b = holder.buf;
  memset(b->body, 0, 2048);
  uint8_t *reports = b->body;  // body[8] only begins the reports
  // Writes a header with only the value size and id set; memcpy copies it to the offset without
  // forming a header pointer there.
  auto put = [reports](size_t at, uint32_t valueBufSize, OopType id) {
    TwkObjRepHdrSType h = {};
    h.valueBufSize = valueBufSize;
    h.objId = id;
    memcpy(reports + at, &h, sizeof h);
  };
  put(0, 16, 0x101);
  // The first report spans 40 + 16 = 56 bytes, so the second begins at 56 and, with an empty value
  // buffer, ends at 96, the used size.
  put(56, 0, 0x201);
  b->usedBytes = 96;
  EXPECT_EQ(reinterpret_cast<uint8_t *>(b->findObjectReport(0x201)) - b->body, 56);
  // The hand-written C walk applies the same rounding and must count the same two reports.
  EXPECT_EQ(twkCountReportsFromC(b), 2);
  // Sizes near 2^32 overflow 32-bit size + 7 or size + header arithmetic; for example, 0xFFFFFFD8
  // + 40 is exactly 2^32.
  for (uint32_t wrapping : {0xFFFFFFD8u, 0xFFFFFFF8u, 0xFFFFFFFFu, 0xFFFFFFE0u}) {
    SCOPED_TRACE(wrapping);
    put(0, wrapping, 0x101);
    b->usedBytes = 2048;
    EXPECT_EQ(b->findObjectReport(0x999), nullptr);
    EXPECT_EQ(b->findObjectReport(0x101), b->firstReport());
    // Compared as addresses: in the x86 build the step may reach the end of
    // the address space, farther than a pointer difference can say.
    const TwkObjRepSType *next = b->firstReport()->nextReport();
    EXPECT_GE(reinterpret_cast<uintptr_t>(next) - reinterpret_cast<uintptr_t>(b->body), 40u);
    // A caller's "next + header <= limit" must not wrap either.
    EXPECT_GT(reinterpret_cast<uintptr_t>(next) + TWK_OBJ_REP_HDR_SIZE,
              reinterpret_cast<uintptr_t>(next));
  }
  // A used size beyond the allocation is not read past the body.
  b->usedBytes = 0xFFFFFFF0u;
  put(0, 0, 0x101);
  // With an empty first report and a used size far beyond the allocation, the search for a missing
  // id must stop within the body.
  EXPECT_EQ(b->findObjectReport(0x999), nullptr);
}

TEST(RecordsDeathTest, TraversalBufferConstructorIsFatal) {
  // Building a TwkTravBufType directly with placement new must abort with this message; the tests
  // get their buffers from malloc or TwkTravBufHolder instead.
  EXPECT_DEATH(
      {
        alignas(8) uint8_t storage[64];
        new (storage) TwkTravBufType(2048);
      },
      "illegal use of TwkTravBufType::TwkTravBufType\\(\\)");
}

}  // namespace records_test
