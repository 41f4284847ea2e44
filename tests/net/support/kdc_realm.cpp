/*
 * Builds a throwaway Kerberos realm by running the Kerberos admin programs and the KDC as child
 * processes. start makes a temporary directory, writes krb5.conf and kdc.conf for a loopback port,
 * points the process's Kerberos variables at them, creates the database, principals and keytabs,
 * then starts krb5kdc and runs kinit, trying a new port when that fails. Children write their
 * output to log files in the directory. The destructor stops the KDC and removes the directory,
 * but only in the process that created the object.
 */
#include "support/kdc_realm.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "support/loopback.h"

namespace {

// The programs missingPrograms checks, at the same paths start runs them from.
const char *const kPrograms[] = {"/usr/sbin/krb5kdc", "/usr/sbin/kdb5_util",
                                 "/usr/sbin/kadmin.local", "/usr/bin/kinit"};

// An empty directory means mkdtemp never succeeded, so nothing is removed.
void removeTree(const std::string &dir) {
  if (dir.empty()) return;
  const std::string cmd = "rm -rf '" + dir + "'";
  if (system(cmd.c_str()) != 0) {
    // Left behind in /tmp; nothing else depends on it.
  }
}

// In a forked child, before its exec: standard input from /dev/null,
// standard output and error appended to file.
void redirectChildOutput(const char *file) {
  int in = open("/dev/null", O_RDONLY);
  // Append mode lets each program's output accumulate in the one log.
  int out = open(file, O_WRONLY | O_CREAT | O_APPEND, 0600);
  if (in >= 0) dup2(in, 0);
  if (out >= 0) {
    dup2(out, 1);
    dup2(out, 2);
  }
}

}  // namespace

std::string KdcRealm::missingPrograms() {
  std::string missing;
  for (const char *p : kPrograms) {
    // Missing paths are joined with ", ", e.g. "/usr/sbin/krb5kdc, /usr/bin/kinit".
    if (access(p, X_OK) != 0) missing += std::string(missing.empty() ? "" : ", ") + p;
  }
  return missing;
}

KdcRealm::~KdcRealm() {
  // A forked copy shares the parent's pid_t values, so without this check it would kill the
  // parent's KDC and delete its directory.
  if (getpid() != owner_) return;
  stopKdc();
  removeTree(dir_);
}

// Runs a program of the realm with its output in the realm's log; true when
// it exits with 0.
bool KdcRealm::run(const std::string &what, const char *const argv[]) {
  const std::string log = dir_ + "/programs.log";
  pid_t pid = fork();
  if (pid < 0) {
    error_ = what + ": fork failed";
    return false;
  }
  if (pid == 0) {
    redirectChildOutput(log.c_str());
    // execv returns only on failure; exit code 127 then reaches the parent as a non-zero status.
    execv(argv[0], const_cast<char *const *>(argv));
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    error_ = what + " failed; see " + log;
    return false;
  }
  return true;
}

// Polls every 10 ms for up to 60 s: a reaped child means the KDC died, and a successful TCP
// connect to the port means it is listening.
bool KdcRealm::waitForKdc(int port) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    int status;
    // WNOHANG reaps only an exited child; clearing kdc_ stops stopKdc from signalling or waiting
    // on a pid that was already reaped.
    if (waitpid(kdc_, &status, WNOHANG) == kdc_) {
      kdc_ = -1;
      error_ = "krb5kdc exited; see " + dir_ + "/kdc.log";
      return false;
    }
    const int fd = LoopbackConnect(static_cast<uint16_t>(port));
    if (fd >= 0) {
      close(fd);
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  error_ = "krb5kdc did not listen";
  return false;
}

bool KdcRealm::start() {
  char tmpl[] = "/tmp/tw_kdcXXXXXX";
  if (mkdtemp(tmpl) == nullptr) {
    error_ = "mkdtemp failed";
    return false;
  }
  dir_ = tmpl;
  // The variables are set before any program runs, because each forked child inherits them.
  writeConfigs(UnusedLoopbackPort());
  setenv("KRB5_CONFIG", (dir_ + "/krb5.conf").c_str(), 1);
  setenv("KRB5_KDC_PROFILE", (dir_ + "/kdc.conf").c_str(), 1);
  setenv("KRB5CCNAME", credentialCache().c_str(), 1);
  setenv("KRB5_KTNAME", ("FILE:" + serviceKeytab()).c_str(), 1);
  // No client keytab of the machine may stand in for the ticket.
  setenv("KRB5_CLIENT_KTNAME", ("FILE:" + dir_ + "/no-client.keytab").c_str(), 1);

  const std::string service = std::string("TARNWELL64/") + kServiceHost;
  const std::string userKeytab = dir_ + "/user.keytab";
  const std::string userPrincipal = std::string(kUser) + "@" + kRealm;
  const std::string addUser = std::string("addprinc -randkey ") + kUser;
  const std::string addService = "addprinc -randkey " + service;
  const std::string userKt = "ktadd -k " + userKeytab + " " + kUser;
  const std::string serviceKt = "ktadd -k " + serviceKeytab() + " " + service;
  // -s writes a stash file so krb5kdc can start without a prompt, and -P supplies the master
  // password on the command line.
  const char *create[] = {"/usr/sbin/kdb5_util", "create", "-s",   "-P",
                          "tw-master-key",       "-r",     kRealm, nullptr};
  const char *q1[] = {"/usr/sbin/kadmin.local", "-r", kRealm, "-q", addUser.c_str(), nullptr};
  const char *q2[] = {"/usr/sbin/kadmin.local", "-r", kRealm, "-q", addService.c_str(), nullptr};
  const char *q3[] = {"/usr/sbin/kadmin.local", "-r", kRealm, "-q", userKt.c_str(), nullptr};
  const char *q4[] = {"/usr/sbin/kadmin.local", "-r", kRealm, "-q", serviceKt.c_str(), nullptr};
  // The || chain stops at the first failing step, and error_ names that step.
  if (!run("kdb5_util create", create) || !run("addprinc user", q1) ||
      !run("addprinc service", q2) || !run("ktadd user", q3) || !run("ktadd service", q4)) {
    return false;
  }

  // With -k -t, kinit gets the user's ticket from the user keytab into KRB5CCNAME's cache, with no
  // password.
  const char *kinit[] = {"/usr/bin/kinit",      "-k",   "-t", userKeytab.c_str(),
                         userPrincipal.c_str(), nullptr};
  // A port picked as free may be taken by another test process's KDC before
  // ours binds it: then ours exits, or the ticket request reaches the wrong
  // realm.  Another port is tried.
  for (int attempt = 0; attempt < 5; attempt++) {
    // A retry rewrites both configs for a new port; the database and keytabs from the first pass
    // are kept.
    if (attempt > 0) writeConfigs(UnusedLoopbackPort());
    if (startKdc() && run("kinit", kinit)) return true;
    // The failed KDC is stopped before the next attempt, so it does not linger on the old port.
    stopKdc();
  }
  return false;
}

void KdcRealm::writeConfigs(int port) {
  // port_ is kept for startKdc, which waits on it.
  port_ = port;
  const std::string portText = std::to_string(port);
  std::ofstream conf(dir_ + "/krb5.conf");
  conf << "[libdefaults]\n"
       << "  default_realm = " << kRealm << "\n"
       << "  dns_lookup_kdc = false\n  dns_lookup_realm = false\n"
       << "  dns_canonicalize_hostname = false\n  rdns = false\n"
       << "  udp_preference_limit = 1\n"
       << "[realms]\n  " << kRealm << " = {\n    kdc = 127.0.0.1:" << portText << "\n  }\n";
  std::ofstream kdc(dir_ + "/kdc.conf");
  kdc << "[kdcdefaults]\n  kdc_ports = " << portText << "\n  kdc_tcp_ports = " << portText
      << "\n[realms]\n  " << kRealm << " = {\n"
      << "    database_name = " << dir_ << "/principal\n"
      << "    key_stash_file = " << dir_ << "/stash\n"
      << "    acl_file = " << dir_ << "/kadm5.acl\n"
      << "    kdc_listen = 127.0.0.1:" << portText << "\n"
      << "    kdc_tcp_listen = 127.0.0.1:" << portText << "\n  }\n"
      << "[logging]\n  kdc = FILE:" << dir_ << "/kdc.log\n";
}

bool KdcRealm::startKdc() {
  const std::string kdcOut = dir_ + "/kdc.out";
  kdc_ = fork();
  if (kdc_ < 0) {
    error_ = "fork failed";
    return false;
  }
  if (kdc_ == 0) {
    // The KDC ends with the test process, however that ends.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    redirectChildOutput(kdcOut.c_str());
    // -n keeps krb5kdc in the foreground, so kdc_ is the KDC itself and stopKdc can signal and
    // reap it.
    execl("/usr/sbin/krb5kdc", "/usr/sbin/krb5kdc", "-n", "-r", kRealm, nullptr);
    _exit(127);
  }
  return waitForKdc(port_);
}

void KdcRealm::stopKdc() {
  // SIGTERM followed by a blocking wait ensures the process is gone before a retry or the
  // directory's removal.
  if (kdc_ > 0) {
    kill(kdc_, SIGTERM);
    int status;
    waitpid(kdc_, &status, 0);
  }
  kdc_ = -1;
}
