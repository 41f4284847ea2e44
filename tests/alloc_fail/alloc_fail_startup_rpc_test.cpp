// The classic library's TwkInit with an allocation failing in the start-up
// of the TLS library or its binding: each TwkInit that answers false leaves
// a text that says what failed (alloc_fail_startup.h).
#include "alloc_fail_startup.h"
#include "twk_init.h"

namespace {

// First in this file's program run: it needs a process that has not
// initialised the library (ctest runs each test in a process of its own).
TEST(AllocFailStartUpTest, ClassicTwkInitSaysMemoryRanOut) {
  const auto failures = AllocFailStartUpFailures([](std::string *) { return TwkInit() != 0; });
  AllocFailExpectStartUpTextsSayMemory(failures);
}

}  // namespace
