// HostError records: flags, formatting rules and the texts of codes.
#include "host_error.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "host_errno_map.h"

#include <cerrno>
#include <netdb.h>

namespace {

HostError fresh() {
  HostError e;
  memset(&e, 0x5a, sizeof e);  // garbage that HostErrorClear must not trust
  e.isHErrno = 0;
  HostErrorClear(&e);
  return e;
}

// Code 10035 sets the would-block flag, and both 4 and 10004 set the EINTR flag. Code -1 gives the
// " errno = -1" form. Code 20002 prints only the system message, and an unknown socket-range code
// gets the strerror fallback.
TEST(HostErrorTest, SetErrnoFlagsAndFormattedTexts) {
  struct Case {
    const char *name;
    int code;
    const char *context;
    uint32_t flags;
    const char *formatted;
  };
  const Case cases[] = {
      {"reset on send", 10054, "send(5,0x00000000,12,0) line 7 ", 0,
       "send(5,0x00000000,12,0) line 7  failed with errno=10054,ECONNRESET, Connection reset by "
       "peer"},
      {"would block", 10035, "recv", HOST_ERRFLAG_WOULDBLOCK,
       "recv failed with errno=10035,EWOULDBLOCK, Operation would block EWOULDBLOCK"},
      {"runtime EINTR", 4, "read", HOST_ERRFLAG_EINTR,
       "read failed with errno=4,Interrupted system call EINTR"},
      {"socket EINTR", 10004, "select", HOST_ERRFLAG_EINTR,
       "select failed with errno=10004,Interrupted system call EINTR"},
      {"no code", -1, "ctx", 0, "ctx errno = -1"},
      {"runtime refused", 107, "connect(3,127.0.0.1,port=9)", 0,
       "connect(3,127.0.0.1,port=9) failed with errno=107,Connection refused"},
      {"system error", 20002, "open", 0, "open failed with No such file or directory"},
      {"unknown socket-range code", 10066, "x", 0,
       "x failed with errno=10066,(no message from strerror for 10066)"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    HostError e = fresh();
    EXPECT_EQ(HostErrorSetErrno(&e, c.code), 0);
    // The context is written after HostErrorSetErrno, so formatting uses whatever message holds
    // when the text is asked for.
    strcpy(e.message, c.context);
    EXPECT_EQ(e.errFlags, c.flags);
    EXPECT_EQ(e.errCode, c.code);
    EXPECT_STREQ(HostErrorText(&e), c.formatted);
    // Formatting twice appends nothing.
    EXPECT_STREQ(HostErrorText(&e), c.formatted);
  }
}

// 10061 maps to 17, -1 to 0, and the unmapped 108 to -108. In the table, mode 0 takes socket codes
// and mode 1 resolver codes. A code given in the wrong mode comes back negated (11001 in mode 0
// gives -11001), and 0 maps to 0.
TEST(HostErrorTest, MappedNumbers) {
  HostError e = fresh();
  HostErrorSetErrno(&e, 10061);
  EXPECT_EQ(e.mappedErrno, 17);
  HostErrorSetErrno(&e, -1);
  EXPECT_EQ(e.mappedErrno, 0);
  HostErrorSetErrno(&e, 108);
  EXPECT_EQ(e.mappedErrno, -108);

  struct {
    int code, mode, result;
  } const table[] = {{0, 0, 0},          {10035, 0, 36}, {10054, 0, 11}, {10071, 0, 123},
                     {10066, 0, -10066}, {11001, 1, 2},  {11004, 1, 5},  {11001, 0, -11001},
                     {10054, 1, -10054}, {107, 0, -107}};
  for (const auto &t : table) {
    EXPECT_EQ(HostWsaToErrno(t.code, t.mode), t.result) << t.code << " mode " << t.mode;
  }
}

// With no code and no message, the flags print as a number: HOST_ERRFLAG_IO shows as 8. errCode 1
// with mappedErrno 0 uses the " errno = 1" form. An eaiError is appended after the message.
TEST(HostErrorTest, FormatWithoutCode) {
  HostError e = fresh();
  e.errFlags = HOST_ERRFLAG_IO;
  EXPECT_STREQ(HostErrorText(&e), " errFlags=8");

  HostError f = fresh();
  f.errFlags = HOST_ERRFLAG_IO;
  f.errCode = 1;  // with mappedErrno 0: the errno rule, not the word
  EXPECT_STREQ(HostErrorText(&f), " errno = 1");

  HostError g = fresh();
  g.eaiError = -2;
  strcpy(g.message, "getaddrinfo");
  EXPECT_STREQ(HostErrorText(&g), "getaddrinfo eaiError = -2");

  // A message with nothing to add stays unformatted.
  HostError h = fresh();
  strcpy(h.message, "just text");
  EXPECT_STREQ(HostErrorText(&h), "just text");
  // Text that needed nothing added leaves formatted at 0.
  EXPECT_EQ(h.formatted, 0);
}

TEST(HostErrorTest, ResolverTexts) {
  const struct {
    int code;
    const char *text;
  } cases[] = {
      {11001,
       "lookup failed with h_errno = 11001, HOST_NOT_FOUND, Authoritive Answer Host not found"},
      {11002,
       "lookup failed with h_errno = 11002, TRY_AGAIN, Non-Authoritive Host not found, or "
       "SERVERFAIL"},
      {11003,
       "lookup failed with h_errno = 11003, NO_RECOVERY, Non recoverable errors, FORMERR, REFUSED, "
       "NOTIMP"},
      {11004,
       "lookup failed with h_errno = 11004, NO_DATA, Valid name, no data record of requested type"},
      {11009, "lookup failed with unknown h_errno = 11009\n"},
  };
  // isHErrno selects the resolver texts. An unmapped code (answer -code) is given mappedErrno 1
  // before formatting. The unknown 11009 then yields the "unknown h_errno" text, which ends in a
  // newline.
  for (const auto &c : cases) {
    HostError e = fresh();
    e.errCode = c.code;
    e.isHErrno = 1;
    e.mappedErrno = HostWsaToErrno(c.code, 1);
    if (e.mappedErrno == -c.code) e.mappedErrno = 1;
    strcpy(e.message, "lookup");
    EXPECT_STREQ(HostErrorText(&e), c.text);
  }
}

TEST(HostErrorTest, ClearKeepsResolverMarkAndEmptiesTheRest) {
  HostError e = fresh();
  HostErrorSetErrno(&e, 10054);
  e.eaiError = 3;
  e.isHErrno = 1;
  strcpy(e.message, "abc");
  HostErrorFormat(&e);
  // Clear zeroes flags, codes, the formatted mark and the message, but isHErrno set before it
  // stays 1.
  HostErrorClear(&e);
  EXPECT_EQ(e.errFlags, 0u);
  EXPECT_EQ(e.errCode, 0);
  EXPECT_EQ(e.mappedErrno, 0);
  EXPECT_EQ(e.eaiError, 0);
  EXPECT_EQ(e.formatted, 0);
  EXPECT_EQ(e.message[0], '\0');
  EXPECT_EQ(e.isHErrno, 1u);
}

TEST(HostErrorTest, SetTextCopyAndWrap) {
  HostError e = fresh();
  // With no code yet, HostErrorSetText supplies 10022 (formatted as "Invalid argument") and leaves
  // the flags at 0.
  HostErrorSetText(&e, "SocketAddrToHostname: addrLen input exceeds 32bits");
  EXPECT_EQ(e.errCode, 10022);
  EXPECT_EQ(e.errFlags, 0u);
  EXPECT_STREQ(HostErrorText(&e),
               "SocketAddrToHostname: addrLen input exceeds 32bits failed with "
               "errno=10022,Invalid argument");

  // SetText keeps an existing code.
  HostError k = fresh();
  HostErrorSetErrno(&k, 10061);
  HostErrorSetText(&k, "t");
  EXPECT_EQ(k.errCode, 10061);

  HostError src = fresh();
  HostErrorSetErrno(&src, 11001);
  src.isHErrno = 1;
  src.mappedErrno = 2;
  strcpy(src.message, "getaddrinfo(nosuch)");
  HostError dst = fresh();
  // The destination gets the context, ", " and the source's formatted text. It also takes the
  // source's code and resolver mark, and is marked formatted.
  HostErrorWrap(&dst, "host not found", &src);
  EXPECT_STREQ(dst.message,
               "host not found, getaddrinfo(nosuch) failed with h_errno = 11001, HOST_NOT_FOUND, "
               "Authoritive Answer Host not found");
  EXPECT_EQ(dst.errCode, 11001);
  EXPECT_EQ(dst.isHErrno, 1u);
  EXPECT_EQ(dst.formatted, 1);

  // A context already in the source's text is not repeated: the source is
  // appended to what the destination had.
  HostError src2 = fresh();
  strcpy(src2.message, "service not found: x");
  src2.formatted = 1;
  HostError dst2 = fresh();
  strcpy(dst2.message, "lookup");
  // The source text already holds the context, so the context is not added again. The source's
  // text follows the destination's own "lookup" after a space.
  HostErrorWrap(&dst2, "service not found", &src2);
  EXPECT_STREQ(dst2.message, "lookup service not found: x");

  HostError copy = fresh();
  // The copy takes the message, the formatted mark and mappedErrno.
  HostErrorCopy(&copy, &src);
  EXPECT_STREQ(copy.message, src.message);
  EXPECT_EQ(copy.formatted, 1);
  EXPECT_EQ(copy.mappedErrno, 2);
}

TEST(HostErrorTest, AppendsNeverOverrunTheMessage) {
  // The message holds at most 1023 characters and a terminator. Appending text or formatting a
  // code onto a full message leaves it at 1023, and an over-long HostErrorSetText is cut to 1023.
  HostError e = fresh();
  std::string full(1023, 'm');
  HostErrorSetErrnoText(&e, full.c_str(), 0);
  HostErrorAppendText(&e, "more");
  EXPECT_EQ(strlen(e.message), 1023u);
  HostErrorSetErrno(&e, 10054);
  HostErrorFormat(&e);
  EXPECT_EQ(strlen(e.message), 1023u);
  EXPECT_EQ(e.message[1023], '\0');

  std::string tooLong(5000, 'x');
  HostError f = fresh();
  HostErrorSetText(&f, tooLong.c_str());
  EXPECT_EQ(strlen(f.message), 1023u);
}

TEST(HostErrorTest, CodeTexts) {
  const struct {
    int32_t code;
    const char *text;
  } cases[] = {
      {0, ""},
      {20002, "No such file or directory"},
      {20087, "Invalid argument"},
      {20005, "Permission denied"},
      {20183, "File exists"},
      {20003, "No such file or directory"},  // a path that cannot be found
      {10061, "errno=10061,ECONNREFUSED, Connection was refused"},
      {10054, "errno=10054,ECONNRESET, Connection reset by peer"},
      {107, "errno=107,Connection refused"},
      {108, "errno=108,Connection reset by peer"},
      {138, "errno=138,Connection timed out"},
      {2, "errno=2,No such file or directory"},
      {99, "errno=99,(no message from strerror for 99)"},
      {29999, "errno=9999,(no message from strerror for 9999)"},
  };
  // Code 0 gives an empty text. Codes from 20000 up give the bare system message; 20002 and 20003
  // share one. Socket and runtime codes give "errno=N,". 29999 is shown as 9999, that is 20000
  // less, with the strerror fallback.
  for (const auto &c : cases) {
    char buf[512];
    memset(buf, 'z', sizeof buf);
    HostErrCodeText(&c.code, buf, sizeof buf);
    EXPECT_STREQ(buf, c.text) << c.code;
  }
  // Bounded to the buffer.
  char small[8];
  int32_t code = 10061;
  // An 8-byte buffer takes the first 7 characters, "errno=1", and the terminator.
  HostErrCodeText(&code, small, sizeof small);
  EXPECT_STREQ(small, "errno=1");
}

TEST(HostErrorTest, AppendErrText) {
  char buf[HOST_ERRTEXT_SIZE] = "";
  // The first text is copied as it is, and later ones are joined with "; ". The total is capped at
  // HOST_ERRTEXT_SIZE - 1 characters.
  HostAppendErrText(buf, "a");
  EXPECT_STREQ(buf, "a");
  HostAppendErrText(buf, "b");
  EXPECT_STREQ(buf, "a; b");
  std::string big(3000, 'q');
  HostAppendErrText(buf, big.c_str());
  EXPECT_EQ(strlen(buf), HOST_ERRTEXT_SIZE - 1);
}

// Linux's own numbers never reach a record: the table gives the system's.
TEST(HostErrnoMapTest, LinuxErrnoToSystemNumbers) {
  const struct {
    int linuxErrno, wsa, runtime, win;
  } rows[] = {
      {ECONNREFUSED, 10061, 107, 1225},
      {ECONNRESET, 10054, 108, 31},
      {EPIPE, 10054, 32, 109},
      {ETIMEDOUT, 10060, 138, 1460},
      {EAGAIN, 10035, 11, 33},
      {EINTR, 10004, 4, 995},
      {ENOENT, 2, 2, 2},
      {EINVAL, 10022, 22, 87},
      {EEXIST, 17, 17, 80},
      {ENAMETOOLONG, 10063, 38, 206},
  };
  // Each Linux errno maps to a socket, a runtime and a Windows number. EPIPE and ECONNRESET share
  // socket code 10054.
  for (const auto &r : rows) {
    EXPECT_EQ(HostSocketErrFromErrno(r.linuxErrno), r.wsa) << r.linuxErrno;
    EXPECT_EQ(HostRuntimeErrFromErrno(r.linuxErrno), r.runtime) << r.linuxErrno;
    EXPECT_EQ(HostWinErrFromErrno(r.linuxErrno), r.win) << r.linuxErrno;
  }
  EXPECT_EQ(HostResolverErrFromEai(EAI_NONAME), 11001);
  EXPECT_EQ(HostResolverErrFromEai(EAI_AGAIN), 11002);
  EXPECT_EQ(HostResolverErrFromEai(EAI_FAIL), 11003);
  // EAI_MEMORY has no resolver counterpart and maps to 0.
  EXPECT_EQ(HostResolverErrFromEai(EAI_MEMORY), 0);
}

}  // namespace
