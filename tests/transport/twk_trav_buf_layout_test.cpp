// The layouts of the traversal-buffer records, as C sees them and as the
// transport uses them.
#include <gtest/gtest.h>

#include <cstddef>

#include "twk_trav_buf.h"

extern "C" {
// Defined in the C translation unit, so these answer offsets and sizes as the C compiler lays the
// records out.
size_t twkTravBufBodyOffsetFromC(void);
size_t twkClampedArgsSizeFromC(void);
size_t twkStoreArgsStoreBufferOffsetFromC(void);
size_t twkStoreArgsSizeFromC(void);
int twkStoreArgsDefaultsFromC(void);
}

TEST(TravBufLayout, CAndCppAgree) {
  EXPECT_EQ(twkTravBufBodyOffsetFromC(), offsetof(TwkTravBufType, body));
  // The body starts right after the fixed header, at TWK_TRAV_BUF_HDR_SIZE bytes.
  EXPECT_EQ(offsetof(TwkTravBufType, body), size_t{TWK_TRAV_BUF_HDR_SIZE});
  EXPECT_EQ(twkClampedArgsSizeFromC(), sizeof(TwkClampedTravArgsSType));
  EXPECT_EQ(twkStoreArgsStoreBufferOffsetFromC(), offsetof(TwkStoreTravDoArgsSType, storeBuffer));
  EXPECT_EQ(twkStoreArgsSizeFromC(), sizeof(TwkStoreTravDoArgsSType));
  // The C side returns a field of its positional initialiser plus the kind constant, so a
  // reordered field or a changed constant shows up here.
  EXPECT_EQ(twkStoreArgsDefaultsFromC(), 5);
}

TEST(TravBufLayout, FieldsInTheirOrder) {
  // Only these offsets are fixed exactly; the other fields are checked only for order, which
  // leaves the compiler free to pad between them.
  EXPECT_EQ(offsetof(TwkTravBufType, allocatedBytes), 0u);
  EXPECT_EQ(offsetof(TwkTravBufType, usedBytes), 4u);
  EXPECT_LT(offsetof(TwkClampedTravArgsSType, clampSpec),
            offsetof(TwkClampedTravArgsSType, resultOop));
  EXPECT_LT(offsetof(TwkClampedTravArgsSType, travBuff), offsetof(TwkClampedTravArgsSType, level));
  EXPECT_LT(offsetof(TwkClampedTravArgsSType, retrievalFlags),
            offsetof(TwkClampedTravArgsSType, isRestart));
  EXPECT_EQ(offsetof(TwkStoreTravDoArgsSType, kind), 0u);
  // completed at 12 and receiver at 16 are pinned exactly, as the transport writes them.
  EXPECT_EQ(offsetof(TwkStoreTravDoArgsSType, completed), 12u);
  EXPECT_EQ(offsetof(TwkStoreTravDoArgsSType, receiver), 16u);
  EXPECT_LT(offsetof(TwkStoreTravDoArgsSType, numArgs),
            offsetof(TwkStoreTravDoArgsSType, environment));
  EXPECT_LT(offsetof(TwkStoreTravDoArgsSType, altered),
            offsetof(TwkStoreTravDoArgsSType, storeTravFlags));
}
