// A test fixture for the tests that log in with Kerberos: one throwaway realm
// for the whole suite, and each test skipped where this machine cannot run it
// (no KDC programs, or no mount and UTS namespaces to take the service
// host's name).
#ifndef TW_TESTS_NET_KDC_REALM_TEST_H
#define TW_TESTS_NET_KDC_REALM_TEST_H

#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "support/host_names.h"
#include "support/kdc_realm.h"

class KdcRealmTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    missing_ = KdcRealm::missingPrograms();
    if (!missing_.empty()) return;
    realm_ = std::make_unique<KdcRealm>();
    started_ = realm_->start();
  }
  static void TearDownTestSuite() { realm_.reset(); }

  // Ends a death test's child.  A child that runs the program afresh (the
  // "threadsafe" style) made a realm of its own when its suite was set up,
  // which _exit alone would leave behind in /tmp; a forked child leaves the
  // parent's realm alone (KdcRealm ends only its own).
  [[noreturn]] static void ExitChild(int code) {
    realm_.reset();
    _exit(code);
  }

  // A fixture that adds to this calls it first and returns when the test was
  // skipped or failed.
  void SetUp() override {
    if (!missing_.empty()) GTEST_SKIP() << "Kerberos KDC programs not installed: " << missing_;
    if (!HostNamespacesAllowed()) GTEST_SKIP() << "this machine forbids mount and UTS namespaces";
    ASSERT_TRUE(started_) << realm_->error();
  }

  static inline std::string missing_;
  static inline std::unique_ptr<KdcRealm> realm_;
  static inline bool started_ = false;
};

#endif
