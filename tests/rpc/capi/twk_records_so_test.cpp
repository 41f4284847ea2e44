// The records' member functions and the start-up exports reached through the
// shared library, as an application links them.
#include <gtest/gtest.h>

#include "twk_init.h"
#include "twk_login.h"
#include "twk_object.h"
#include "twk_records.h"
#include "twk_settings.h"
#include "twk_trav_buf.h"

namespace {

TEST(SharedLibraryExports, RecordMembersAndStartUp) {
  TwkTravBufType *b = TwkTravBufType::malloc(2049);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->allocatedBytes, 2056u);
  EXPECT_EQ(b->legalSize(), 1);
  b->free();
  EXPECT_EQ(TwkSpecial56bit::special56bitNew(0x27701, 7), 0x75Cu);
  const TwkObjInfoSType info;  // defaults from the header, bits from the library
  EXPECT_EQ(info.objImpl(), 0);
  EXPECT_EQ(info.objId, OOP_ILLEGAL);
  ASSERT_EQ(TwkInit(), 1);
  EXPECT_EQ(TwkInit(), 1);
  char holt[128];
  char service[128];
  EXPECT_EQ(TwkGetNet(holt, sizeof holt, service, sizeof service), 1);
  EXPECT_STREQ(service, "!vellnetobject");
  EXPECT_EQ(TwkLogin("u", nullptr), 0);  // no launcher listens on the default service
  TwkShutdown();
}

}  // namespace
