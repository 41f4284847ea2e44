// Binding the TLS library: the installed OpenSSL, and stand-ins that lack one
// name or only the "OPENSSL_fork_" names; the traced calls.
#include "ssl_library.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "common/text_shape.h"
#include "dynlib.h"
#include "ssl_stub_info.h"
#include "support/ssl_env.h"
#include "tw_debug.h"

namespace {

std::string gStubPath;

int loadStub(void **handle, char *errText, size_t errSize, int quiet) {
  return DynLibLoad(gStubPath.c_str(), handle, errText, errSize);
}

// For example, kind "no_fork" gives TW_TEST_LIB_DIR followed by
// "/sslstub/libtw_sslstub_no_fork.so".
std::string stubPath(const char *kind) {
  return std::string(TW_TEST_LIB_DIR) + "/sslstub/libtw_sslstub_" + kind + ".so";
}

// The order is by lowercased name, with plain byte order breaking ties between names that differ
// only in case; each entry's index must equal its position, and one closing entry follows the
// last.
TEST(SslFunctionTable, SortedWithoutRegardToCaseAndClosed) {
  ASSERT_GT(SSL_FUNCTION_COUNT, 1000u);
  for (uint32_t i = 0; i < SSL_FUNCTION_COUNT; i++) {
    ASSERT_EQ(SslFunctionTable[i].index, i);
    if (i == 0) continue;
    std::string a = SslFunctionTable[i - 1].name, b = SslFunctionTable[i].name;
    std::string la = a, lb = b;
    // The cast to unsigned char keeps tolower defined for bytes above 127.
    for (char &c : la) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    for (char &c : lb) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    // Example: "SSL_A" and "SSL_a" lower to the same string, so "SSL_A" (0x41) must come before
    // "SSL_a" (0x61).
    ASSERT_TRUE(la < lb || (la == lb && a < b)) << a << " before " << b;
  }
  EXPECT_EQ(SslFunctionTable[SSL_FUNCTION_COUNT].name, nullptr);
  EXPECT_EQ(SslFunctionTable[SSL_FUNCTION_COUNT].index, 0xffff);
  EXPECT_STREQ(SslFunctionName(SSLFN_SSL_CTX_new), "SSL_CTX_new");
  // An index equal to the count is past every real entry, and the name lookup answers "unknown"
  // for it.
  EXPECT_STREQ(SslFunctionName(SSL_FUNCTION_COUNT), "unknown");
}

TEST(SslLibrary, BindsTheInstalledOpenSslOncePerProcess) {
  UseInstalledSsl();
  ASSERT_EQ(SslStateInit(), 1);
  SslLibrary *lib = SslLibraryGet();
  ASSERT_NE(lib, nullptr);
  EXPECT_TRUE(lib->isBound());
  // The fork-handler names are skipped when binding, so their slot stays null even though the
  // installed library has them.
  EXPECT_EQ(lib->slot(SSLFN_OPENSSL_fork_prepare), nullptr);  // skipped
  EXPECT_NE(lib->slot(SSLFN_SSL_CTX_new), nullptr);
  // Each custom OID must get a positive NID, and the bound OBJ_ln2nid must map its long name back
  // to that same NID, which shows it was registered with the library.
  for (int i = 0; i < SSL_CUSTOM_OID_COUNT; i++) {
    EXPECT_GT(lib->customNid(i), 0);
    EXPECT_EQ(lib->OBJ_ln2nid(SslCustomOids[i].longName), lib->customNid(i));
  }
  EXPECT_NE(lib->customNid(0), lib->customNid(3));
  // The counter is taken before the second request; an unchanged count shows that no call went
  // into the library again.
  const uint32_t calls = lib->callCount();
  ASSERT_EQ(SslStateInit(), 1);  // a second request does nothing
  EXPECT_EQ(SslLibraryGet(), lib);
  EXPECT_EQ(lib->callCount(), calls);
}

TEST(SslLibrary, AStandInThatLacksOneNameFailsWithTheCountOne) {
  gStubPath = stubPath("missing_one");
  auto lib = std::make_unique<SslLibrary>();
  testing::internal::CaptureStderr();
  // Binding returns 0 once any required name is missing; stderr must name the missing function and
  // then give the count, here 1.
  EXPECT_EQ(lib->bindUsing(1, loadStub), 0);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Error locating function named " SSL_STUB_OMITTED_NAME "\n"),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("[Error]: 1 functions are missing from the SSL shared library\n"),
            std::string::npos)
      << err;
  EXPECT_FALSE(lib->isBound());
  // A failed binding is tried again, and fails again.
  testing::internal::CaptureStderr();
  EXPECT_EQ(lib->bindUsing(1, loadStub), 0);
  testing::internal::GetCapturedStderr();
}

TEST(SslLibrary, AStandInThatLacksOnlyTheForkNamesBinds) {
  ASSERT_EQ(SSL_STUB_FORK_NAME_COUNT, 3);
  gStubPath = stubPath("no_fork");
  auto lib = std::make_unique<SslLibrary>();
  ASSERT_EQ(lib->bindUsing(1, loadStub), 1);
  EXPECT_TRUE(lib->isBound());
  for (int i = 0; i < SSL_CUSTOM_OID_COUNT; i++) EXPECT_GT(lib->customNid(i), 0);
  // A second bind on an already bound object also answers 1.
  EXPECT_EQ(lib->bindUsing(1, loadStub), 1);
}

TEST(SslLibrary, ALoadFailureIsReported) {
  gStubPath = "/nonexistent/libssl-none.so";
  auto lib = std::make_unique<SslLibrary>();
  testing::internal::CaptureStderr();
  EXPECT_EQ(lib->bindUsing(1, loadStub), 0);
  std::string err = testing::internal::GetCapturedStderr();
  if (!TwDebugIsOn(TW_DEBUG_KIND_SSL)) {
    // rfind starting at 0 is a prefix test: it returns 0 only when the message begins the captured
    // text.
    EXPECT_EQ(
        err.rfind("ERROR: DynLibUtlLoadSSL failed, LoadLibrary(/nonexistent/libssl-none.so)", 0),
        0u)
        << err;
  }
}

TEST(SslLibrary, TracedCallsAreNumberedAndNeverShowThePassword) {
  const std::string trace = OpenSslTraceFile();
  ASSERT_FALSE(trace.empty());
  UseInstalledSsl();
  auto lib = std::make_unique<SslLibrary>();
  // bind uses the default loader on the installed library, and tracing must be on for the trace
  // checks below.
  ASSERT_EQ(lib->bind(1), 1);
  ASSERT_TRUE(lib->callTracing());
  const SSL_METHOD *method = lib->TLS_client_method();
  SSL_CTX *ctx = lib->SSL_CTX_new(method);
  ASSERT_NE(ctx, nullptr);
  // Traced calls are numbered one past the current count, so with a count of 7 the cipher-list
  // call is number 8.
  const uint32_t n = lib->callCount() + 1;
  EXPECT_EQ(lib->SSL_CTX_set_cipher_list(ctx, "aNULL"), 1);
  char user[] = "alice";
  char password[] = "s3cret-Pa55";
  lib->SSL_CTX_set_srp_username(ctx, user);
  lib->SSL_CTX_set_srp_password(ctx, password);
  lib->SSL_CTX_free(ctx);
  // The flush puts every buffered trace line into the file before it is read.
  TwDebugFlush(TW_DEBUG_KIND_SSL);

  std::ifstream in(trace);
  std::stringstream all;
  all << in.rdbuf();
  const std::string text = all.str();
  // A pointer is printed as 0x and its hex digits, zero-padded to its width.
  const std::string ptr = "0x{x}";
  // Two hex digits per byte, so 16 on a 64-bit build.
  const size_t ptrDigits = 2 * sizeof(void *);
  const std::string nn = std::to_string(n);
  std::string pad = nn;
  while (pad.size() < 5) pad = " " + pad;
  EXPECT_TRUE(ContainsShape(text, "\n[{d}]: [" + pad +
                                      "] SSL call: SSL_CTX_set_cipher_list with args: " + ptr +
                                      " 'aNULL' \n  [" + nn + "] result=1"))
      << text;
  EXPECT_TRUE(ContainsShape(
      text, "SSL call: TLS_client_method with args: NONE \n  [{d}] result=" + ptr + "\n"))
      << text;
  EXPECT_TRUE(
      ContainsShape(text, "SSL call: SSL_CTX_set_srp_username with args: " + ptr + " 'alice' "));
  EXPECT_TRUE(
      ContainsShape(text, "SSL call: SSL_CTX_set_srp_password with args: " + ptr + " <REDACTED>"));
  EXPECT_TRUE(ContainsShape(
      text, "SSL call: SSL_CTX_free with args: " + ptr + " \n  [{d}] (nothing returned)"));
  // Every pointer printed has exactly its width in digits.
  for (size_t at = text.find("0x"); at != std::string::npos; at = text.find("0x", at + 2)) {
    size_t digits = 0;
    while (at + 2 + digits < text.size() &&
           isxdigit(static_cast<unsigned char>(text[at + 2 + digits])))
      digits++;
    EXPECT_EQ(digits, ptrDigits) << text.substr(at, 40);
  }
  // The password's own characters must appear nowhere; its argument is printed as <REDACTED>
  // instead.
  EXPECT_EQ(text.find(password), std::string::npos);
  // OPENSSL_init_ssl's 64-bit option word.
  EXPECT_NE(text.find("SSL call: OPENSSL_init_ssl with args: 2097152 (NULL) "), std::string::npos);
}

}  // namespace
