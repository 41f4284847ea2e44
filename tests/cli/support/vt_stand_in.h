// The stand-in launcher and session process (tools/login_demo) as a child
// process that vantor logs in to.
#ifndef TW_TESTS_VT_STAND_IN_H
#define TW_TESTS_VT_STAND_IN_H

#include <string>
#include <vector>

class VtStandIn {
 public:
  // Serves connections logins of DataCurator with the password swordfish,
  // made with the given cache name and login flags; connections 0: serves
  // until stopped; flags 0: the stand-in's own choice (as run by hand).
  VtStandIn(const std::string &dir, int connections, const std::string &cacheName = "VantorR",
            unsigned flags = 0x230, const std::vector<std::string> &options = {});
  ~VtStandIn();
  bool started() const { return port_ > 0; }
  // The session-process service that names the stand-in's launcher.
  std::string serviceNrs() const;
  // Waits for the stand-in to end; its status (0: no protocol fault).
  int wait();
  // Asks it to stop (SIGTERM), then waits until it has ended, as wait()
  // does; one still running after the suite's guard (peer_wait::kMs) is
  // killed (status 128 + SIGKILL), so that a stand-in deaf to the signal
  // fails its test instead of hanging it.
  int stop();
  // The same with SIGINT, as Ctrl-C at its terminal.
  int interrupt();
  const std::string &err() const { return err_; }

 private:
  int stopWith(int signal);

  int pid_ = -1;
  int port_ = 0;
  int status_ = -1;
  std::string errFile_;
  std::string err_;
};

#endif
