// vantor logged in to the stand-in: a test starts the stand-in with the
// options it needs, runs one script through a login, and reads what each
// command printed.
#ifndef TW_TESTS_VANTOR_PEER_FIXTURE_H
#define TW_TESTS_VANTOR_PEER_FIXTURE_H

#include <memory>
#include <string>
#include <vector>

#include "support/vt_fixture.h"
#include "support/vt_stand_in.h"

class VantorPeerTest : public VantorTest {
 protected:
  // The lines that log vantor in to peer.
  static std::string LoginLines(const VtStandIn &peer) {
    return "SET TARNWELL: tarnwell USERNAME: DataCurator PASSWORD: swordfish\nSET VELLNETID: " +
           peer.serviceNrs() + "\nLOGIN\n";
  }

  // A stand-in that serves `connections` logins with the given options;
  // a test that could not start one fails at once.
  std::unique_ptr<VtStandIn> startPeer(const std::vector<std::string> &options,
                                       int connections = 1) {
    auto peer = std::make_unique<VtStandIn>(dir_, connections, "VantorR", 0x230, options);
    EXPECT_TRUE(peer->started());
    return peer;
  }

  // Logs in, runs commands (after `preamble`), exits.
  VtRunResult session(const VtStandIn &peer, const std::string &commands,
                      const std::string &preamble = "") const {
    return run({"-q"}, LoginLines(peer) + preamble + commands + "EXIT\n");
  }
};

// What command printed: the text after the n-th (1-based) echo of it up to
// the next prompt of session 1.
inline std::string After(const std::string &out, const std::string &command, int nth = 1) {
  const std::string echo = "vantor 1> " + command + "\n";
  size_t at = std::string::npos;
  size_t from = 0;
  for (int i = 0; i < nth; ++i) {
    at = out.find(echo, from);
    if (at == std::string::npos) return "<no " + command + ">";
    from = at + echo.size();
  }
  at += echo.size();
  size_t end = out.find("vantor 1> ", at);
  return out.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

// What each command must print, compared one by one.
struct VtPrinted {
  std::string command;
  std::string out;
};
inline void ExpectPrinted(const std::string &out, const std::vector<VtPrinted> &cases) {
  for (const VtPrinted &c : cases) EXPECT_EQ(After(out, c.command), c.out) << c.command;
}

#endif
