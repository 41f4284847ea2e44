// A C program on the thread-safe library, started with its standard output
// closed: the session process receives the login's, the executions' and the
// logout's requests and no other byte, although the library prints its
// login and logout lines on standard output.
#include <gtest/gtest.h>

#include "common/stdout_closed_run.h"
#include "support/ts_login_rig.h"

namespace ts_stdout_closed_app_test {

TEST(TsStdoutClosedApp, TheSessionProcessReceivesTheProtocolAlone) {
  ExpectOnlyTheProtocolWithStdoutClosed<ts_test::TsLoginRig>(TW_TS_STDOUT_CLOSED_APP);
}

}  // namespace ts_stdout_closed_app_test
