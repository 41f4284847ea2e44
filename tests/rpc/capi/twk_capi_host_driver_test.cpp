/*
 * Calls host services from C and checks their answers, then opens the classic and thread-safe
 * libraries side by side to check which host-service symbols each exports.
 */
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdint>

extern "C" int twkCapiHostServices(int64_t *answers, int count);

TEST(TwkCapiHostTest, HostServicesFromC) {
  int64_t answers[7] = {};
  ASSERT_EQ(twkCapiHostServices(answers, 7), 1);
  // 0xC9 is TwkUtlToUpper of 0xE9; comparing "abc" with the longer "ABCD" answers -1 with 3
  // characters matched.
  EXPECT_EQ(answers[0], 0xC9);
  EXPECT_EQ(answers[1], -1);
  EXPECT_EQ(answers[2], 3);
  EXPECT_EQ(answers[3], 1);
  EXPECT_EQ(answers[4], 0);
  EXPECT_EQ(answers[5], -1);
  EXPECT_EQ(answers[6], -1);
}

// The thread-safe library exports the five host services it shares, and
// none of the classic library's others.
TEST(TwkCapiHostTest, WhichLibraryExportsWhat) {
  void *rpc = dlopen(TW_TWKRPC_FILE, RTLD_NOW | RTLD_LOCAL);
  void *ts = dlopen(TW_TWKTS_FILE, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(rpc, nullptr) << dlerror();
  ASSERT_NE(ts, nullptr) << dlerror();
  for (const char *name : {"TwkMalloc", "TwkTimeStampMsStr", "TwkHostCallDebuggerMsg",
                           "TwkHostFtime", "TwkHostMilliSleep"}) {
    EXPECT_NE(dlsym(rpc, name), nullptr) << name;
    EXPECT_NE(dlsym(ts, name), nullptr) << name;
  }
  // These six are checked only as classic exports; the thread-safe handle must not resolve them.
  for (const char *name : {"TwkHostSpawn", "TwkHostftell", "TwkServerFind", "TwkServerPing",
                           "TwkInitExeName", "TwkUtlPartialStrCmp_"}) {
    EXPECT_NE(dlsym(rpc, name), nullptr) << name;
    EXPECT_EQ(dlsym(ts, name), nullptr) << name;
  }
  dlclose(ts);
  dlclose(rpc);
}
