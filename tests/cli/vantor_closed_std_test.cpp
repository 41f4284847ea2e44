// vantor started with standard input, output or error closed, as a service
// manager or "vantor <&-" starts it, before and after a login: a closed
// standard input is the end of input (status 1, as an empty one is), and a
// closed output or error changes nothing else.  (The interrupt pipe once
// took descriptor 0 and vantor read its own pipe for ever.)  Each run is
// bounded: a vantor still running after the guard is killed.
#include <memory>
#include <string>
#include <vector>

#include "vantor_peer_fixture.h"

namespace vantor_closed_std_test {

constexpr int kGuardSeconds = 60;

// Where the login comes from.  Without one (-i), the interrupt pipe is made
// while the closed number is free.  From standard input, an empty
// initialization file holds the number while the pipe is made and frees it
// before the login.  With standard input closed, the initialization file
// logs in.
enum class Login { kNone, kFromInput, kFromInitFile };

struct ClosedStdCase {
  const char *name;
  int closedFd;
  Login login;
  int status;
};

class VantorClosedStd : public VantorPeerTest {};

TEST_F(VantorClosedStd, EndsWithItsStatusWhicheverStandardDescriptorIsClosed) {
  const ClosedStdCase cases[] = {
      {"standard input closed", 0, Login::kNone, 1},
      {"standard input closed, logged in", 0, Login::kFromInitFile, 1},
      {"standard output closed", 1, Login::kNone, 0},
      {"standard output closed, logged in", 1, Login::kFromInput, 0},
      {"standard error closed", 2, Login::kNone, 0},
      {"standard error closed, logged in", 2, Login::kFromInput, 0},
  };
  for (const ClosedStdCase &c : cases) {
    std::unique_ptr<VtStandIn> peer;
    std::string session;
    if (c.login != Login::kNone) {
      peer = startPeer({});
      session = LoginLines(*peer) + "RUN\n3 + 4\n%\n";
    }
    file("init.vtr", c.login == Login::kFromInitFile ? session : "");
    std::vector<std::string> args = {"-q", "-I", path("init.vtr")};
    if (c.login == Login::kNone) args = {"-q", "-i"};
    VtRunOptions o =
        opts(args, c.closedFd == 0 ? "" : (c.login == Login::kFromInput ? session : "") + "EXIT\n");
    o.closedFd = c.closedFd;
    o.guardSeconds = kGuardSeconds;
    const VtRunResult r = VtRun(o);
    EXPECT_FALSE(r.hung) << c.name;
    EXPECT_EQ(r.status, c.status) << c.name << "\n" << r.out << r.err;
    if (peer) {
      // Logged out at the end, and nothing but the protocol on the wire.
      EXPECT_EQ(peer->wait(), 0) << c.name << "\n" << peer->err();
      EXPECT_TRUE(Has(peer->err(), "logins: 1\nlogouts: 1\n")) << c.name << "\n" << peer->err();
    }
  }
}

}  // namespace vantor_closed_std_test
