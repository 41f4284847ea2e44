// Socket options and buffer sizes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <string>

#include "socket.h"

namespace {

// Owns one IPv4 stream socket for a test; creation errors are not checked here, and the destructor
// closes the descriptor through SocketCloseAndReset.
struct SocketOptionsSock {
  SocketType fd;
  SocketOptionsSock() {
    HostError err;
    HostErrorClear(&err);
    fd = SocketCreate(SOCK_STREAM, AF_INET, &err);
  }
  ~SocketOptionsSock() { SocketCloseAndReset(&fd); }
};

TEST(SocketOptions, NamesAndTexts) {
  struct Case {
    const char *name;
    int code;
    const char *text;
  } cases[] = {
      {"NONBLOCKING", 1, "SOCKOPT_nonNONBLOCKING"},
      {"keepalive", 2, "SOCKOPT_KEEPALIVE"},
      {"NoDelay", 3, "SOCKOPT_NODELAY"},
      {"RCVBUF", 5, "SOCKOPT_RCVBUF"},
      {"SNDBUF", 6, "SOCKOPT_SNDBUF"},
      {"CLOSEONEXEC", 9, "SOCKOPT_CLOSEONEXEC"},
      {"USELOOPBACK", 11, "SOCKOPT_USELOOPBACK"},
      {"ERROR", 14, "SOCKOPT_ERROR"},
  };
  // Each row is checked both ways: name to code, where letter case does not matter (as the rows
  // "keepalive" and "NoDelay" show), and code back to its text.
  for (const Case &c : cases) {
    EXPECT_EQ(SocketOptionFromName(c.name), c.code) << c.name;
    EXPECT_STREQ(SocketOptionName(c.code), c.text);
  }
  EXPECT_EQ(SocketOptionFromName("V6ONLY"), 0);  // has no name
  EXPECT_EQ(SocketOptionFromName("bogus"), 0);
  // Code 15 still has a text even though its name lookup gives 0. An unlisted code such as 99
  // falls back to SOCKOPT_UNKNOWN.
  EXPECT_STREQ(SocketOptionName(15), "SOCKOPT_V6ONLY");
  EXPECT_STREQ(SocketOptionName(99), "SOCKOPT_UNKNOWN");
}

TEST(SocketOptions, SetGetAndUnknownCodes) {
  SocketOptionsSock s;
  HostError err;
  HostErrorClear(&err);
  int v = -1;
  // The fourth argument is the report flag. With 1, a failure is written into err. With 0, an
  // option without an entry is passed over and counts as success, as the USELOOPBACK call below
  // shows.
  ASSERT_EQ(SetSocketOption(s.fd, SOCKOPT_NODELAY, 1, 1, &err), 1);
  ASSERT_EQ(SocketGetOption(s.fd, SOCKOPT_NODELAY, &v, &err), 1);
  EXPECT_NE(v, 0);
  ASSERT_EQ(SocketGetOption(s.fd, SOCKOPT_TYPE, &v, &err), 1);
  EXPECT_EQ(v, SOCK_STREAM);
  // Blocking mode and close-on-exec are descriptor modes.
  ASSERT_EQ(SetSocketOption(s.fd, SOCKOPT_NONBLOCKING, 1, 1, &err), 1);
  // The effect shows in the descriptor's fcntl flags, so it is read back there rather than with
  // SocketGetOption.
  EXPECT_TRUE(fcntl(s.fd, F_GETFL) & O_NONBLOCK);
  ASSERT_EQ(SetSocketOption(s.fd, SOCKOPT_CLOSEONEXEC, 0, 1, &err), 1);
  EXPECT_FALSE(fcntl(s.fd, F_GETFD) & FD_CLOEXEC);

  // Codes without an entry: silent without the report flag.
  EXPECT_EQ(SetSocketOption(s.fd, SOCKOPT_USELOOPBACK, 1, 0, &err), 1);
  // With the flag set, an option that cannot be set is an error whose message names the function
  // and the option, and mappedErrno stays 0.
  EXPECT_EQ(SetSocketOption(s.fd, SOCKOPT_TYPE, 1, 1, &err), 0);
  EXPECT_STREQ(err.message, "SetSocketOption, socket option SOCKOPT_TYPE does not exist");
  EXPECT_EQ(err.mappedErrno, 0);
  v = 5;
  // A failed get also zeroes the output value, so the 5 put in v must come back as 0.
  EXPECT_EQ(SocketGetOption(s.fd, SOCKOPT_NONBLOCKING, &v, &err), 0);
  EXPECT_EQ(v, 0);
  EXPECT_STREQ(err.message, "socket option SOCKOPT_nonNONBLOCKING does not exist");

  // A failing call names the system's level and option numbers.
  int fd = s.fd;
  // Closing the descriptor makes the next set and get fail in the system call. Their messages then
  // hold the descriptor and the numeric level and option passed to it, and fd keeps the old number
  // for those expected texts.
  close(fd);
  HostErrorClear(&err);
  EXPECT_EQ(SetSocketOption(fd, SOCKOPT_KEEPALIVE, 1, 1, &err), 0);
  EXPECT_EQ(std::string(err.message), "setsockopt(" + std::to_string(fd) + ",65535,8,1)");
  EXPECT_EQ(SocketGetOption(fd, SOCKOPT_RCVBUF, &v, &err), 0);
  EXPECT_EQ(std::string(err.message), "getsockopt(" + std::to_string(fd) + ",65535,4098)");
  // Marks the socket gone so the fixture's destructor does not close the old number again, which
  // by then could belong to another descriptor.
  s.fd = -1;
}

TEST(SocketBuffers, RaisedToAnEvenSizeAndNeverLowered) {
  SocketOptionsSock s;
  HostError err;
  HostErrorClear(&err);
  int before = 0;
  ASSERT_EQ(SocketGetOption(s.fd, SOCKOPT_SNDBUF, &before, &err), 1);
  // Sizes are read back as they were set, not doubled.
  const int wanted = before + 35327;
  ASSERT_EQ(setBufferSize(s.fd, SOCKOPT_SNDBUF, wanted, &err), 1);
  int now = 0;
  ASSERT_EQ(SocketGetOption(s.fd, SOCKOPT_SNDBUF, &now, &err), 1);
  // The size is read back as one more than was asked for.
  EXPECT_EQ(now, wanted + 1);
  // A smaller size leaves the buffer alone.
  ASSERT_EQ(setBufferSize(s.fd, SOCKOPT_SNDBUF, 1000, &err), 1);
  ASSERT_EQ(SocketGetOption(s.fd, SOCKOPT_SNDBUF, &now, &err), 1);
  EXPECT_EQ(now, wanted + 1);

  // Sets the receive and send buffers to the same size; the send size is checked after the
  // environment call below.
  ASSERT_EQ(SocketSetBufferSizes(s.fd, 150000, &err), 1);
  int rcv = 0;
  ASSERT_EQ(SocketGetOption(s.fd, SOCKOPT_RCVBUF, &rcv, &err), 1);
  EXPECT_EQ(rcv, 150000);

  // The receive size from the environment goes through the same rounding, 180001 coming back as
  // 180002. "junk" is not a number and leaves the send buffer at 150000.
  setenv("TW_SOCK_RECV_BUF_SIZE", "180001", 1);
  setenv("TW_SOCK_SEND_BUF_SIZE", "junk", 1);
  SocketSetBufferSizesFromEnv(s.fd);
  // Unset at once so later tests do not see these variables.
  unsetenv("TW_SOCK_RECV_BUF_SIZE");
  unsetenv("TW_SOCK_SEND_BUF_SIZE");
  ASSERT_EQ(SocketGetOption(s.fd, SOCKOPT_RCVBUF, &rcv, &err), 1);
  EXPECT_EQ(rcv, 180002);
  ASSERT_EQ(SocketGetOption(s.fd, SOCKOPT_SNDBUF, &now, &err), 1);
  EXPECT_EQ(now, 150000);

  // The largest size is asked for as it is (the system caps it), not wrapped
  // round to a negative size that every buffer already exceeds.
  ASSERT_EQ(setBufferSize(s.fd, SOCKOPT_RCVBUF, INT_MAX, &err), 1);
  ASSERT_EQ(SocketGetOption(s.fd, SOCKOPT_RCVBUF, &rcv, &err), 1);
  EXPECT_GT(rcv, 180002);
}

}  // namespace
