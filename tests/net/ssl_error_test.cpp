// TLS error records: filled from errors put on OpenSSL's queue, their texts,
// and the causes of failed reads and writes.
#include "ssl_error.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "socket_trace.h"
#include "ssl_library.h"
#include "support/ssl_env.h"

namespace {

// Puts errors on the queue through the bound library's own functions.
class SslErrorTest : public testing::Test {
 protected:
  void SetUp() override {
    UseInstalledSsl();
    ASSERT_EQ(SslStateInit(), 1);
    lib_ = SslLibraryGet();
    // ERR_new, ERR_set_debug and ERR_set_error are the three calls OpenSSL's ERR_raise_data makes.
    // They are fetched from the bound library and cast to their signatures.
    newErr_ = reinterpret_cast<void (*)()>(lib_->slot(SSLFN_ERR_new));
    setDebug_ = reinterpret_cast<void (*)(const char *, int, const char *)>(
        lib_->slot(SSLFN_ERR_set_debug));
    setError_ =
        reinterpret_cast<void (*)(int, int, const char *, ...)>(lib_->slot(SSLFN_ERR_set_error));
    // Each test starts with an empty queue, so errors left by setup do not show up in the records.
    lib_->ERR_clear_error();
  }
  void TearDown() override {
    if (lib_ != nullptr) lib_->ERR_clear_error();
  }

  // Queues an ssl-library error with a data text and answers its text as
  // OpenSSL writes it.
  std::string put(int reason, const char *file, int line, const char *func, const char *data) {
    newErr_();
    setDebug_(file, line, func);
    // "%s" keeps the data text from being read as a format.
    setError_(ERR_LIB_SSL, reason, "%s", data);
    char text[256];
    // The code is packed with function 0, so the text matches what the library prints for the
    // queued error; text longer than the buffer is cut.
    lib_->ERR_error_string_n(ERR_PACK(ERR_LIB_SSL, 0, reason), text, sizeof text);
    return text;
  }

  SslLibrary *lib_ = nullptr;
  void (*newErr_)() = nullptr;
  void (*setDebug_)(const char *, int, const char *) = nullptr;
  void (*setError_)(int, int, const char *, ...) = nullptr;
};

TEST(SslErrorNames, CodesAndReasons) {
  EXPECT_STREQ(SslErrorName(0), "SSL_ERROR_NONE");
  EXPECT_STREQ(SslErrorName(5), "SSL_ERROR_SYSCALL");
  EXPECT_STREQ(SslErrorName(9), "SSL_ERROR_WANT_ASYNC");
  EXPECT_STREQ(SslErrorName(12), "SSL_ERROR_WANT_RETRY_VERIFY");
  // Result codes up to 12 have names; 13 and negative codes give "unknown".
  EXPECT_STREQ(SslErrorName(13), "unknown");
  EXPECT_STREQ(SslErrorName(-1), "unknown");
  EXPECT_STREQ(SslReasonName(276), "SSL_R_UNINITIALIZED");
  EXPECT_STREQ(SslReasonName(294), "SSL_R_UNEXPECTED_EOF_WHILE_READING");
  EXPECT_STREQ(SslReasonName(407), "SSL_R_SHUTDOWN_WHILE_IN_INIT");
  // Reason 0 is "none", and an unlisted reason is "unknown".
  EXPECT_STREQ(SslReasonName(0), "none");
  EXPECT_STREQ(SslReasonName(99999), "unknown");
  EXPECT_GT(SslReasonCount, 300u);
}

TEST_F(SslErrorTest, HandshakeFailureCopiesTheQueueInOrder) {
  const std::string t1 = put(SSL_R_UNEXPECTED_EOF_WHILE_READING, "rec.c", 11, "readRecord", "one");
  const std::string t2 = put(SSL_R_SHUTDOWN_WHILE_IN_INIT, "shut.c", 22, "shutDown", "two");
  TwSslError e(lib_);
  char text[1024];
  // Before any allocate there is nothing to format: 0 is returned with an empty text, and
  // function() answers UINT32_MAX.
  EXPECT_EQ(e.format(text, sizeof text), 0);  // nothing recorded yet
  EXPECT_STREQ(text, "");
  EXPECT_EQ(e.function(), UINT32_MAX);
  // Takes the failing function, its return value and its result code, and moves every queued error
  // into entries, oldest first.
  e.allocate(SSLFN_SSL_connect, -1, 1);
  ASSERT_EQ(e.entries().size(), 2u);
  EXPECT_EQ(lib_->ERR_peek_error(), 0ul);  // the queue was drained
  ASSERT_EQ(e.format(text, sizeof text), 1);
  // After the header line, each entry is printed as OpenSSL's text, then file, line, function and
  // data, joined by colons.
  EXPECT_EQ(std::string(text),
            "SSL_connect() failed, rc=-1. resultCode=1 (SSL_ERROR_SSL)\n"
            "SSL errors:\n" +
                t1 + ":rec.c:11:readRecord:one\n" + t2 + ":shut.c:22:shutDown:two\n");
  // A later failure replaces the entries.
  e.allocate(SSLFN_SSL_write, 0, 6);
  // The queue was drained above, so the new record has no entries.
  EXPECT_TRUE(e.entries().empty());
  e.format(text, sizeof text);
  EXPECT_STREQ(text, "SSL_write() failed, rc=0. resultCode=6 (SSL_ERROR_ZERO_RETURN)");

  HostError err;
  HostErrorClear(&err);
  HostErrorAppendText(&err, "ctx: ");
  // The record's text follows what err already holds, and the state message follows after ", ".
  e.appendToHostError(&err, "state message");
  EXPECT_STREQ(
      err.message,
      "ctx: SSL_write() failed, rc=0. resultCode=6 (SSL_ERROR_ZERO_RETURN), state message");
}

// A record with nothing recorded, or a state without a message, leaves no
// separator standing alone at either end of the text.
TEST_F(SslErrorTest, AnEmptyPartLeavesNoSeparator) {
  TwSslError never(lib_);
  TwSslError written(lib_);
  written.allocate(SSLFN_SSL_write, 0, 6);
  const std::string writtenText = "SSL_write() failed, rc=0. resultCode=6 (SSL_ERROR_ZERO_RETURN)";
  struct Case {
    const char *name;
    const TwSslError *error;
    const char *stateMessage;
    std::string want;
  };
  const Case cases[] = {
      {"nothing recorded, a message", &never, "state message", "state message"},
      {"nothing recorded, no message", &never, "", ""},
      {"nothing recorded, a null message", &never, nullptr, ""},
      {"a failure, no message", &written, "", writtenText},
      {"a failure, a message", &written, "state message", writtenText + ", state message"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    HostError err;
    HostErrorClear(&err);
    c.error->appendToHostError(&err, c.stateMessage);
    EXPECT_EQ(std::string(err.message), c.want);
  }
}

TEST_F(SslErrorTest, SyscallAndUnnamedCodes) {
  TwSslError e(lib_);
  char text[1024];
  errno = 0;
  // With errno 0, no errno part is added.
  e.allocate(SSLFN_SSL_read, 0, 5);
  e.format(text, sizeof text);
  EXPECT_STREQ(text, "SSL_read() failed, rc=0. resultCode=5 (SSL_ERROR_SYSCALL)");
  errno = ECONNRESET;  // reported in the system's numbering
  // The errno part begins with two spaces and gives the system's number and its text.
  e.allocate(SSLFN_SSL_read, -1, 5);
  e.format(text, sizeof text);
  EXPECT_STREQ(text,
               "SSL_read() failed, rc=-1. resultCode=5 (SSL_ERROR_SYSCALL)  errno=108 "
               "(Connection reset by peer)");
  e.allocate(SSLFN_SSL_connect, -1, 9);
  e.format(text, sizeof text);
  EXPECT_STREQ(text, "SSL_connect() failed, rc=-1. resultCode=9 (unknown)");
  // A small buffer is never overrun.
  char small[12];
  // The 12-byte buffer holds 11 characters and the terminator, which cuts the text mid-name.
  e.format(small, sizeof small);
  EXPECT_STREQ(small, "SSL_connect");
}

TEST_F(SslErrorTest, FailedCallText) {
  char text[512];
  int n = SslCallFailedText(lib_, "SSL_CTX_use_certificate", text, sizeof text, 812, "certs.cpp");
  EXPECT_STREQ(text,
               "SSL call SSL_CTX_use_certificate failed at line 812 in file certs.cpp: "
               "no error information available.");
  // The return value is the length of the text written.
  EXPECT_EQ(n, static_cast<int>(strlen(text)));
  // With an error queued, its text takes the place of the no-information ending.
  const std::string t = put(SSL_R_UNINITIALIZED, "x.c", 3, "fn", "d");
  SslCallFailedText(lib_, "SSL_CTX_new", text, sizeof text, 5, "ctx.cpp");
  EXPECT_EQ(std::string(text),
            "SSL call SSL_CTX_new failed at line 5 in file ctx.cpp: " + t + ":x.c:3:fn:d");
}

TEST_F(SslErrorTest, ReadAndWriteCausesInAHostError) {
  SSL_CTX *ctx = lib_->SSL_CTX_new(lib_->TLS_client_method());
  SSL *ssl = lib_->SSL_new(ctx);
  // 7 is only a descriptor number that appears in the record text; no I/O is done on it.
  ASSERT_EQ(lib_->SSL_set_fd(ssl, 7), 1);
  char buf[16];
  HostError err;

  // A queued error: its folded code and OpenSSL's own text, no system text.
  HostErrorClear(&err);
  put(SSL_R_UNEXPECTED_EOF_WHILE_READING, "r.c", 1, "f", "");
  char want[1024];
  lib_->ERR_error_string_n(ERR_PACK(ERR_LIB_SSL, 0, SSL_R_UNEXPECTED_EOF_WHILE_READING), want,
                           sizeof want);
  // Result code 1 with a queued error: the call answers -1, errCode holds the packed code, and the
  // text is OpenSSL's own.
  EXPECT_EQ(SslRecordIoError(lib_, ssl, buf, 16, 1, &err, -1, 0, "SSL_read"), -1);
  EXPECT_EQ(static_cast<uint32_t>(err.errCode),
            static_cast<uint32_t>(ERR_PACK(ERR_LIB_SSL, 0, SSL_R_UNEXPECTED_EOF_WHILE_READING)));
  EXPECT_STREQ(HostErrorText(&err), want);

  // End of stream without a queued error: the text reads from its first
  // word in an empty record, and follows a text already there after ", ".
  HostErrorClear(&err);
  // Result code 5 with a return of 0 and errno 0.
  SslRecordIoError(lib_, ssl, buf, 16, 5, &err, 0, 0, "SSL_read");
  EXPECT_STREQ(HostErrorText(&err), "unexpected EOF from SSL");
  HostErrorClear(&err);
  HostErrorAppendText(&err, "socket read");
  SslRecordIoError(lib_, ssl, buf, 16, 5, &err, 0, 0, "SSL_read");
  EXPECT_STREQ(HostErrorText(&err), "socket read, unexpected EOF from SSL");

  // A socket failure: the system's number, never Linux's.
  HostErrorClear(&err);
  // With return -1 and EPIPE, both errCode and the text carry 10054, and the context names the
  // call, its descriptor, the buffer address and the length.
  SslRecordIoError(lib_, ssl, buf, 16, 5, &err, -1, EPIPE, "SSL_write");
  EXPECT_EQ(err.errCode, 10054);
  const std::string context =
      "SSL_write(7," + std::string(NetFormatPtr(buf).text) + ",16) sslerr=5 errno=10054";
  EXPECT_EQ(std::string(HostErrorText(&err)),
            context + " failed with errno=10054,ECONNRESET, Connection reset by peer");
  lib_->SSL_free(ssl);
  lib_->SSL_CTX_free(ctx);
}

}  // namespace
