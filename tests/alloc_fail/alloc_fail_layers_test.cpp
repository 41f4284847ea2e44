// Helpers of the layers that run on a failure's way back to the
// application (the debug traces, the Kerberos status texts they write, the
// session records given back to their pool) and the once-only texts, each
// with allocations failing: none of them throws, since an exception thrown
// there would leave the export whose frame is already handling a failure.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "alloc_fail_each.h"
#include "alloc_interpose.h"
#include "common/dir_files.h"
#include "host_version.h"
#include "sso_context.h"
#include "ts_session.h"
#include "tw_debug.h"

namespace alloc_fail_layers_test {

class LayersUnderFailingAllocations : public ScratchDirTest {};

int tracePrint(FILE *f, const char *format, ...) {
  va_list args;
  va_start(args, format);
  const int n = TwDebugVPrint(TW_DEBUG_FLAG_TIME, f, format, args);
  va_end(args);
  return n;
}

void expectNoFault(const char *what, const AllocFailEachReport &report) {
  EXPECT_TRUE(report.faults.empty()) << what << ":" << report.text();
}

// A trace line longer than the printer's buffer takes the heap; without
// it, the part that fits is written.
TEST_F(LayersUnderFailingAllocations, LongTraceLinesAreWrittenCut) {
  FILE *f = tmpfile();
  ASSERT_NE(f, nullptr);
  const std::string text(5000, 'x');
  long before = 0;
  const AllocFailEachReport report =
      AllocFailEach({[&] { tracePrint(f, "%s\n", text.c_str()); },
                     [&](AllocFailNote &note) {
                       // The time stamp, then the text: whole, or cut to the buffer's
                       // 2,047 characters where memory ran out.
                       const long after = ftell(f);
                       const long written = after - before;
                       const bool whole = written > static_cast<long>(text.size());
                       if (!whole && !(AllocFailInjected() && written >= 1900 && written < 2048)) {
                         note.set("%ld characters written of a line of %zu", written, text.size());
                       }
                       before = after;
                     }});
  EXPECT_GT(report.allocations, 0);
  expectNoFault("TwDebugVPrint", report);
  fclose(f);
}

// A trace file's first opening, and the Kerberos status text a trace
// writes when the user has no credentials (the SSO trace on): each in a
// child, once per process.
TEST_F(LayersUnderFailingAllocations, TraceFilesAndStatusTexts) {
  expectNoFault("TwDebugOpenFile",
                AllocFailEach({[&] { TwDebugOpenFile(TW_DEBUG_KIND_SSL, dir_.c_str()); },
                               [](AllocFailNote &) {}},
                              true));
  ASSERT_EQ(TwDebugOpenFile(TW_DEBUG_KIND_SSO, dir_.c_str()), 1);
  setenv("KRB5CCNAME", ("FILE:" + dir_ + "/no_such_cache").c_str(), 1);
  setenv("KRB5_CONFIG", "/dev/null", 1);
  AllocFailStep step{[] {
                       SsoSupContext ctx{};
                       SsoSupClientInit(&ctx, "TARNWELL64/nohost.invalid");
                       SsoSupDestroy(&ctx);
                     },
                     [](AllocFailNote &) {}};
  step.ownOnly = true;
  const AllocFailEachReport report = AllocFailEach(step, true);
  EXPECT_GT(report.allocations, 0);
  expectNoFault("SsoSupClientInit", report);
}

// The build's texts, made on the stack: their first call in a process
// throws nothing.
TEST_F(LayersUnderFailingAllocations, BuildTextsOnTheirFirstCall) {
  expectNoFault("VerVersionString",
                AllocFailEach({[] { VerVersionString(); }, [](AllocFailNote &) {}}, true));
  expectNoFault("VerCommitString",
                AllocFailEach({[] { VerCommitString(); }, [](AllocFailNote &) {}}, true));
}

// The thread-safe library's session records: the pool's first making,
// each of its allocations failing (a child each, after the library's
// start-up), answers no record; and a record given back when the pool's
// list needs a block that memory refuses is kept out of the list, never
// thrown over the logout.
TEST_F(LayersUnderFailingAllocations, SessionRecordsComeAndGoWithoutThrowing) {
  TwkErrorSType err{};
  ASSERT_EQ(tsLibraryStartup(&err), 1) << err.message;
  AllocFailStep make{[] {
                       TwkErrorSType e{};
                       TwkSession *s = TsAttachConnectedSession(-1, 0, 0, &e);
                       if (s != nullptr) TsDetachSession(s, &e);
                     },
                     [](AllocFailNote &) {}};
  make.ownOnly = true;
  const AllocFailEachReport report = AllocFailEach(make, true);
  EXPECT_GT(report.allocations, 0);
  expectNoFault("the pool's making", report);

  // The list grows a block every so many records given back: enough
  // logouts that several of them meet it.
  int met = 0;
  for (int i = 0; i < 300; i++) {
    TwkSession *s = TsAttachConnectedSession(-1, 0, 0, &err);
    ASSERT_NE(s, nullptr);
    AllocFailArm(1);
    try {
      TsDetachSession(s, &err);
    } catch (const std::exception &e) {
      AllocFailDisarm();
      FAIL() << e.what() << " left the logout of record " << i;
    }
    AllocFailDisarm();
    if (AllocFailInjected()) met++;
  }
  EXPECT_GT(met, 0);
}

}  // namespace alloc_fail_layers_test
