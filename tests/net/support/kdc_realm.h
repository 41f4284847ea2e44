// A throwaway Kerberos realm for the single sign-on tests: a database, a
// client principal with a ticket and a service principal with a keytab in a
// fresh directory, and a KDC on a loopback port, run as a child process.
// The process's Kerberos variables (KRB5_CONFIG, KRB5_KDC_PROFILE, KRB5CCNAME,
// KRB5_KTNAME, KRB5_CLIENT_KTNAME) point into that directory while it lives.
#ifndef TW_TESTS_NET_KDC_REALM_H
#define TW_TESTS_NET_KDC_REALM_H

#include <sys/types.h>
#include <unistd.h>

#include <string>

class KdcRealm {
 public:
  static constexpr const char *kRealm = "TARNWELL.TEST";
  static constexpr const char *kUser = "alice";
  static constexpr const char *kServiceHost = "peerhost.tarnwell.test";

  KdcRealm() = default;
  ~KdcRealm();
  KdcRealm(const KdcRealm &) = delete;
  KdcRealm &operator=(const KdcRealm &) = delete;

  // Empty when the KDC's programs are installed; else what is missing.
  static std::string missingPrograms();
  // Builds the realm, starts the KDC and gets the client's ticket.  false with
  // error() on failure.
  bool start();
  const std::string &error() const { return error_; }
  const std::string &dir() const { return dir_; }
  std::string credentialCache() const { return "FILE:" + dir_ + "/ccache"; }
  std::string serviceKeytab() const { return dir_ + "/service.keytab"; }

 private:
  bool run(const std::string &what, const char *const argv[]);
  bool waitForKdc(int port);
  void writeConfigs(int port);
  bool startKdc();
  void stopKdc();

  std::string dir_;
  std::string error_;
  pid_t kdc_ = -1;
  int port_ = 0;
  // The process that made the realm: a forked copy of this object (a death
  // test's child) leaves the KDC and the directory to it.
  pid_t owner_ = getpid();
};

#endif
