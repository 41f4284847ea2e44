// Member functions of the exported records.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host_fatal.h"
#include "twk_obj_rep.h"
#include "twk_date_time.h"
#include "twk_object.h"
#include "twk_records.h"
#include "twk_trav_buf.h"

namespace {

// The report's header size; each report is this header followed by its value buffer rounded up to
// a multiple of 8.
constexpr uint64_t kHdr = TWK_OBJ_REP_HDR_SIZE;
// The largest traversal body: the largest multiple of 8 that a 32-bit size
// holds with room for the 8 bytes in front, so that the largest buffer is
// still legal by its own check.
constexpr uint64_t kLargestBody = 4294967280u;

// Layout of idxSizeBits: bits 0-1 the implementation, bits 2-7 these flags, bits 8-9 the byte
// swizzle kind, bits 16-23 the dynamic instance variable count and bits 24 and up the indexed
// size.
constexpr uint64_t kImplMask = 0x3;
constexpr uint64_t kIndexable = 0x4;
constexpr uint64_t kInvariant = 0x8;
constexpr uint64_t kPartial = 0x10;
constexpr uint64_t kOverlayed = 0x20;
constexpr uint64_t kNoReadAuth = 0x40;
constexpr uint64_t kClamped = 0x80;
constexpr uint64_t kSwizMask = 0x300;

// A report's whole size without 32-bit wrap: never less than a header.
uint64_t reportBytes(uint32_t valueBufSize) {
  // For example, a value size of 13 gives kHdr + 16, and 0xFFFFFFFC gives kHdr + 0x100000000
  // rather than wrapping to kHdr.
  return kHdr + ((static_cast<uint64_t>(valueBufSize) + 7) & ~uint64_t{7});
}

// The casts bring the result back to T, since | and ~ on a uint16_t give an int.
template <typename T>
void setFlag(T &word, T mask, bool on) {
  word = on ? static_cast<T>(word | mask) : static_cast<T>(word & ~mask);
}

}  // namespace

// ---- Object reports. ----

uint32_t TwkObjRepHdrSType::usedBytes() const {
  return usedBytes(valueBufSize);
}

uint32_t TwkObjRepHdrSType::usedBytes(uint32_t n) {
  // Worked in 32 bits: a value size of 13 gives kHdr + 16.
  return static_cast<uint32_t>(kHdr) + ((n + 7u) & ~7u);
}

// The step is computed in 64 bits: a value size near 4 GB would wrap the
// 32-bit size to less than a header (or to nothing), and a walk over such a
// report would stand still or go backwards.  In the x86 build a pointer
// cannot take such a step either: it stops one header short of the end of
// the address space, past every buffer, where a caller's test "next + header
// <= limit" cannot wrap, so the walk still ends.
TwkObjRepSType *TwkObjRepHdrSType::nextReport() const {
  const uintptr_t self = reinterpret_cast<uintptr_t>(this);
  const uint64_t step = reportBytes(valueBufSize);
  const uintptr_t top = UINTPTR_MAX - kHdr;
  // At or beyond top, room is 0 and the report answers its own address.
  const uint64_t room = self < top ? top - self : 0;
  return reinterpret_cast<TwkObjRepSType *>(self +
                                            static_cast<uintptr_t>(step < room ? step : room));
}

uint8_t *TwkObjRepHdrSType::valueBufferBytes() const {
  // The value buffer starts right after the header; the const_cast lets a const report hand out a
  // writable pointer.
  return const_cast<uint8_t *>(reinterpret_cast<const uint8_t *>(this)) + kHdr;
}

OopType *TwkObjRepHdrSType::valueBufferOops() const {
  return reinterpret_cast<OopType *>(valueBufferBytes());
}

uint32_t TwkObjRepHdrSType::valueBufNumOops() const {
  // Whole oops only: a value size of 12 gives 1.
  return valueBufSize / 8;
}

uint64_t TwkObjRepHdrSType::idxSize() const {
  // The indexed size is everything above bit 23, up to 40 bits.
  return idxSizeBits >> 24;
}

int64_t TwkObjRepHdrSType::objSize() const {
  // Summed in 64 bits so a large indexed size with named slots does not wrap.
  return static_cast<int64_t>(idxSize()) + namedSize;
}

int TwkObjRepHdrSType::objImpl() const {
  return static_cast<int>(idxSizeBits & kImplMask);
}

TwkByteSwizEType TwkObjRepHdrSType::byteSwizKind() const {
  return static_cast<TwkByteSwizEType>((idxSizeBits & kSwizMask) >> 8);
}

int TwkObjRepHdrSType::numDynamicIvs() const {
  return static_cast<int>((idxSizeBits >> 16) & 0xff);
}

// These return the masked bit and not 1, so isInvariant gives 8 when set; callers must test for
// nonzero.
uint64_t TwkObjRepHdrSType::isIndexable() const {
  return idxSizeBits & kIndexable;
}
uint64_t TwkObjRepHdrSType::isInvariant() const {
  return idxSizeBits & kInvariant;
}
uint64_t TwkObjRepHdrSType::isPartial() const {
  return idxSizeBits & kPartial;
}
uint64_t TwkObjRepHdrSType::isOverlayed() const {
  return idxSizeBits & kOverlayed;
}
uint64_t TwkObjRepHdrSType::noReadAuthorization() const {
  return idxSizeBits & kNoReadAuth;
}
uint64_t TwkObjRepHdrSType::isClamped() const {
  return idxSizeBits & kClamped;
}

void TwkObjRepHdrSType::setObjImpl(int impl) {
  // Only the low 2 bits of impl are kept, so 5 stores 1; every other bit is left as it was.
  idxSizeBits = (idxSizeBits & ~kImplMask) | (static_cast<uint64_t>(impl) & kImplMask);
}

void TwkObjRepHdrSType::setByteSwizKind(TwkByteSwizEType kind) {
  idxSizeBits = (idxSizeBits & ~kSwizMask) | ((static_cast<uint64_t>(kind) & 3) << 8);
}

void TwkObjRepHdrSType::setIndexable(uint8_t on) {
  setFlag(idxSizeBits, kIndexable, on != 0);
}
void TwkObjRepHdrSType::setInvariant(uint8_t on) {
  setFlag(idxSizeBits, kInvariant, on != 0);
}
void TwkObjRepHdrSType::setOverlayed(uint8_t on) {
  setFlag(idxSizeBits, kOverlayed, on != 0);
}
void TwkObjRepHdrSType::setNoReadAuth(uint8_t on) {
  setFlag(idxSizeBits, kNoReadAuth, on != 0);
}
void TwkObjRepHdrSType::setPartial(uint8_t on) {
  setFlag(idxSizeBits, kPartial, on != 0);
}
void TwkObjRepHdrSType::setPartial() {
  idxSizeBits |= kPartial;
}
void TwkObjRepHdrSType::clearPartial() {
  idxSizeBits &= ~kPartial;
}
void TwkObjRepHdrSType::setIsClamped(uint8_t on) {
  setFlag(idxSizeBits, kClamped, on != 0);
}
void TwkObjRepHdrSType::setIsClamped() {
  idxSizeBits |= kClamped;
}

// Clears the implementation, the flags and the swizzle kind, but keeps the dynamic instance
// variable count and the indexed size.
void TwkObjRepHdrSType::clearBits() {
  idxSizeBits &= ~uint64_t{0xffff};
}

void TwkObjRepHdrSType::setIdxSize(uint64_t n) {
  // Keeps the low 24 bits; bits of n above bit 39 are shifted out.
  idxSizeBits = (idxSizeBits & 0xffffff) | (n << 24);
}

void TwkObjRepHdrSType::setIdxSizeBits(uint64_t n, uint32_t bits, uint32_t dynamicIvs) {
  // Replaces the whole word, masking bits to 16 and dynamicIvs to 8 so neither can spill into the
  // fields above.
  idxSizeBits = (n << 24) | (static_cast<uint64_t>(dynamicIvs & 0xff) << 16) | (bits & 0xffff);
}

uint32_t TwkObjRepSType::usedBytes() const {
  return hdr.usedBytes();
}
TwkObjRepSType *TwkObjRepSType::nextReport() const {
  return hdr.nextReport();
}
uint8_t *TwkObjRepSType::valueBufferBytes() const {
  return hdr.valueBufferBytes();
}
OopType *TwkObjRepSType::valueBufferOops() const {
  return hdr.valueBufferOops();
}

// ---- Traversal buffers. ----

TwkTravBufType::TwkTravBufType(uint32_t) {
  // Allocates nothing: the body runs past the struct, so a buffer has to come from
  // TwkTravBufType::malloc.
  printf("illegal use of TwkTravBufType::TwkTravBufType()\n  use TwkTravBufType::malloc() instead \n");
  fflush(stdout);
  HostCallDebuggerMsg("illegal use of TwkTravBufType::TwkTravBufType()");
}

TwkTravBufType *TwkTravBufType::malloc(size_t size, int, const char *) {
  // Rounds up to a multiple of 8, e.g. 13 gives 16.
  uint64_t n = (static_cast<uint64_t>(size) + 7) & ~uint64_t{7};
  // size is tested on its own because adding 7 to a size near 2^64 wraps n to a small value;
  // 4294967290 rounds to 4294967296 and is cut to 4294967280.
  if (size > kLargestBody || n > kLargestBody) n = kLargestBody;
  if (n < TWK_TRAV_BUF_MIN_SIZE) n = TWK_TRAV_BUF_MIN_SIZE;
  // The header and the body are allocated in one block, so a single ::free releases both.
  auto *buf = static_cast<TwkTravBufType *>(::malloc(n + TWK_TRAV_BUF_HDR_SIZE));
  if (buf == nullptr) return nullptr;
  buf->allocatedBytes = static_cast<uint32_t>(n);
  // A new buffer holds no reports: readLimit equals firstReport.
  buf->usedBytes = 0;
  return buf;
}

void TwkTravBufType::free() {
  ::free(this);
}

int TwkTravBufType::legalSize() const {
  return allocatedBytes >= TWK_TRAV_BUF_MIN_SIZE && allocatedBytes % 8 == 0;
}

TwkObjRepSType *TwkTravBufType::firstReport() const {
  return reinterpret_cast<TwkObjRepSType *>(const_cast<uint8_t *>(body));
}
TwkObjRepHdrSType *TwkTravBufType::firstReportHdr() const {
  return &firstReport()->hdr;
}
TwkObjRepSType *TwkTravBufType::readLimit() const {
  // The end of the reports written so far, where a walk stops.
  return reinterpret_cast<TwkObjRepSType *>(const_cast<uint8_t *>(body) + usedBytes);
}
TwkObjRepHdrSType *TwkTravBufType::readLimitHdr() const {
  return &readLimit()->hdr;
}
TwkObjRepSType *TwkTravBufType::writeLimit() const {
  // The end of the allocated body, where writing has to stop.
  return reinterpret_cast<TwkObjRepSType *>(const_cast<uint8_t *>(body) + allocatedBytes);
}
TwkObjRepHdrSType *TwkTravBufType::writeLimitHdr() const {
  return &writeLimit()->hdr;
}

// Walks by offsets, never past the used bytes nor the body, and reads a
// header only when all 40 bytes of it lie within.  A report whose size would
// wrap moves the walk at least one header forward, so it ends.
TwkObjRepSType *TwkTravBufType::findObjectReport(OopType object) const {
  // Taking the smaller bound keeps a usedBytes larger than the allocation from leading the walk
  // out of the body.
  const uint64_t limit = usedBytes < allocatedBytes ? usedBytes : allocatedBytes;
  uint64_t at = 0;
  while (at + kHdr <= limit) {
    TwkObjRepHdrSType hdr;
    // The header is copied so reading it needs no alignment of body + at.
    memcpy(&hdr, body + at, sizeof hdr);
    if (hdr.objId == object) {
      return reinterpret_cast<TwkObjRepSType *>(const_cast<uint8_t *>(body) + at);
    }
    // Each step is at least kHdr and is summed in 64 bits, so at only grows and cannot wrap.
    at += reportBytes(hdr.valueBufSize);
  }
  return nullptr;
}

extern "C" {

TWK_EXPORT TwkTravBufType *TwkAllocTravBuf(size_t size) {
  return TwkTravBufType::malloc(size);
}

TWK_EXPORT void TwkFree(void *p) {
  ::free(p);
}

}  // extern "C"

// The holder takes ownership of owned, which may be null.
TwkTravBufHolder::TwkTravBufHolder(TwkTravBufType *owned) : buf(owned) {}

// When allocation fails buf is null and the holder frees nothing.
TwkTravBufHolder::TwkTravBufHolder(size_t size) : buf(TwkTravBufType::malloc(size)) {}

TwkTravBufHolder::~TwkTravBufHolder() {
  free();
}

void TwkTravBufHolder::free() {
  // Nulling buf makes a second free, or the destructor after free, do nothing.
  if (buf != nullptr) buf->free();
  buf = nullptr;
}

// ---- Object information. ----

uint16_t TwkObjInfoSType::bits() const {
  // flagBits uses the same layout as the low 16 bits of a report header's idxSizeBits.
  return flagBits;
}
void TwkObjInfoSType::setBits(uint16_t b) {
  flagBits = b;
}
void TwkObjInfoSType::clearBits() {
  flagBits = 0;
}
int TwkObjInfoSType::objImpl() const {
  return flagBits & 0x3;
}
int TwkObjInfoSType::byteSwizKind() const {
  return (flagBits >> 8) & 0x3;
}
int TwkObjInfoSType::isIndexable() const {
  return flagBits & 0x4;
}
int TwkObjInfoSType::isInvariant() const {
  return flagBits & 0x8;
}
int TwkObjInfoSType::isPartial() const {
  return flagBits & 0x10;
}
int TwkObjInfoSType::isOverlayed() const {
  return flagBits & 0x20;
}
void TwkObjInfoSType::setObjImpl(uint8_t impl) {
  flagBits = static_cast<uint16_t>((flagBits & ~0x3) | (impl & 0x3));
}
void TwkObjInfoSType::setByteSwizKind(uint16_t kind) {
  flagBits = static_cast<uint16_t>((flagBits & ~0x300) | ((kind & 0x3) << 8));
}
void TwkObjInfoSType::setIndexable(uint8_t on) {
  setFlag<uint16_t>(flagBits, 0x4, on != 0);
}
void TwkObjInfoSType::setInvariant(uint8_t on) {
  setFlag<uint16_t>(flagBits, 0x8, on != 0);
}
void TwkObjInfoSType::setPartial(uint8_t on) {
  setFlag<uint16_t>(flagBits, 0x10, on != 0);
}
void TwkObjInfoSType::setOverlayed(uint8_t on) {
  setFlag<uint16_t>(flagBits, 0x20, on != 0);
}
void TwkObjInfoSType::setPlaceHolder() {
  // 0x40 is the bit a report header uses for kNoReadAuth.
  flagBits |= 0x40;
}

uint64_t TwkVylInfoSType::is7bits() const {
  return vylBits & 0x1;
}
uint64_t TwkVylInfoSType::isUtf16() const {
  return vylBits & 0x2;
}
int TwkVylInfoSType::charSize() const {
  // The character size is in bits 17-19.
  return static_cast<int>((vylBits >> 17) & 0x7);
}
uint64_t TwkVylInfoSType::isUnicode() const {
  return vylBits & (uint64_t{1} << 20);
}
uint64_t TwkVylInfoSType::isByteArray() const {
  return vylBits & (uint64_t{1} << 21);
}
uint64_t TwkVylInfoSType::isNumber() const {
  return vylBits & (uint64_t{1} << 23);
}
uint64_t TwkVylInfoSType::isScaledDecimal() const {
  return vylBits & (uint64_t{1} << 31);
}
uint64_t TwkVylInfoSType::isLargeInteger() const {
  return vylBits & (uint64_t{1} << 34);
}
void TwkVylInfoSType::setUtf16() {
  // Marking the text UTF-16 also clears the byte-array bit, bit 21.
  vylBits = (vylBits | 0x2) & ~(uint64_t{1} << 21);
}

// ---- Dates and times. ----

void TwkDateAndTime::initialize() {
  microseconds = 0;
  offsetSeconds = 0;
  // The fields start at the first day of 2001 with no time and no offset.
  year = 2001;
  dayOfYear = 1;
}

// ---- The certificate login's arguments. ----

int TwkX509LoginArg::argsAreFileNames() const {
  // The two are opposites: a nonzero argsArePemText means PEM text, 0 means file names.
  return argsArePemText == 0 ? 1 : 0;
}

// ---- 56-bit special objects. ----

OopType TwkSpecial56bit::special56bitNew(OopType cls, int64_t value) {
  // Classes lie 256 apart from 0x27601, each next one adding 8 to the tag: 0x27601 gives tag 0x54,
  // row 10 of the special-class table, and 0x27701 gives 0x5C, row 11.
  const uint64_t tag = ((((cls - 0x27601) >> 5) & ~uint64_t{7}) + 0x54) & 0xff;
  // The value loses its top 8 bits, so only values that fit in 56 bits round-trip through value().
  return (static_cast<uint64_t>(value) << 8) | tag;
}

OopType TwkSpecial56bit::special56bit0_new(int64_t value) {
  return (static_cast<uint64_t>(value) << 8) | 0x54;
}

int64_t TwkSpecial56bit::value(OopType oop) {
  // An arithmetic shift, so the sign returns: an oop made from -1 gives -1 here and 2^56 - 1 from
  // unsignedValue.
  return static_cast<int64_t>(oop) >> 8;
}

uint64_t TwkSpecial56bit::unsignedValue(OopType oop) {
  return oop >> 8;
}
