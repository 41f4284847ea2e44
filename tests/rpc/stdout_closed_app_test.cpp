// A C program on the classic library, started with its standard output
// closed: the session process receives the login's, the executions' and the
// logout's requests and no other byte.  (The launcher's socket, then the
// session's, once took descriptor 1: the login line of the default logger
// and the program's own lines went into the session's stream.)
#include <gtest/gtest.h>

#include "common/stdout_closed_run.h"
#include "support/login_rig.h"

namespace stdout_closed_app_test {

TEST(StdoutClosedApp, TheSessionProcessReceivesTheProtocolAlone) {
  ExpectOnlyTheProtocolWithStdoutClosed<rpc_test::LoginRig>(TW_STDOUT_CLOSED_APP);
}

}  // namespace stdout_closed_app_test
