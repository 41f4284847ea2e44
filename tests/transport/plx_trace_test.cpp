// The trace ring, its dump, record lines, packet names and the bytes of a bad
// packet.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <cstring>
#include <string>
#include <vector>

#include "plx_error_codec.h"
#include "plx_exception.h"
#include "plx_session.h"
#include "plx_trace.h"
#include "plx_transport.h"
#include "plx_wire.h"
#include "support/session_fixture.h"

namespace {

// Everything written to a stream by f.
template <typename F>
std::string written(F f) {
  // The code under test writes through an ordinary FILE pointer, so a tmpfile stream collects its
  // output and is read back here as one string.
  FILE *stream = tmpfile();
  f(stream);
  // Output still in the stream's buffer goes into the file first; rewinding then puts the read
  // position at the start of all of it.
  fflush(stream);
  std::string text;
  rewind(stream);
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, stream)) > 0) text.append(buf, n);
  fclose(stream);
  return text;
}

// Only text ended by '\n' becomes a line: "a\nb" gives just "a", "a\n\n" gives "a" and "", and
// empty text gives none. The line counts below are therefore counts of newline-ended lines.
std::vector<std::string> linesOf(const std::string &text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1) {
    lines.push_back(text.substr(start, nl - start));
  }
  return lines;
}

// Every dump opens with four lines of connection counters, as the empty-ring dump shows, so the
// expected line counts add the records shown to this number.
constexpr size_t kStateLines = 4;

using TraceTest = SessionTest;

TEST_F(TraceTest, EmptyRingDump) {
  // Only these two counters are set; the others print their fixture values, which the expected
  // text pins as 0 and an outBufSize of 131072.
  s->physicalBytesReceived = 12;
  s->inBufSize = 131072;
  // Asking for 30 records of an empty ring prints one closing line in their place.
  std::string text = written([&](FILE *f) { PlxDumpTraceTo(s, f, 30); });
  EXPECT_EQ(text,
            " physicalBytesReceived 12 lastInputGrowOfs 0 lastInputAlignOfs 0\n"
            " lastInputAlignNumUnprocessed 0 inBufSize 131072\n"
            " unprocessed input byteCount 0\n"
            " physicalBytesTransmitted 0 lastOutputGrowOfs 0 outBufSize 131072\n"
            "Plx trace buffer is empty\n");
}

TEST_F(TraceTest, WrappedRingDumpsTheOldestFirst) {
  // 1,001 records: record i has size i; the first one has been overwritten.
  for (int i = 0; i <= PLX_TRACE_RING_SIZE; i++) traceConnection(s, PLX_TRACE_READ, i, 7);
  // Record 1000 went into slot 1000 % 1000 = 0, so traceIndex holds the slot of the newest record,
  // not the next free one.
  EXPECT_EQ(s->traceIndex, 0);
  std::vector<std::string> lines = linesOf(written([&](FILE *f) { PlxDumpTraceTo(s, f, 30); }));
  ASSERT_EQ(lines.size(), kStateLines + 30);
  EXPECT_EQ(lines[kStateLines], "      0:      0 Read bytes 1   line 7 a2 0 a3 0 ");
  EXPECT_EQ(lines[kStateLines + 29], "     29:      0 Read bytes 30   line 7 a2 0 a3 0 ");

  // -1 shows only that the ring wrapped; a large count shows all of it, the
  // newest last.
  lines = linesOf(written([&](FILE *f) { PlxDumpTraceTo(s, f, -1); }));
  // Only the number of lines is checked: one line beyond the counters for a wrapped ring, and none
  // for an unwrapped one, as the next test shows.
  ASSERT_EQ(lines.size(), kStateLines + 1);
  lines = linesOf(written([&](FILE *f) { PlxDumpTraceTo(s, f, 5000); }));
  // A count above the ring size is capped at the PLX_TRACE_RING_SIZE records the ring holds.
  ASSERT_EQ(lines.size(), kStateLines + PLX_TRACE_RING_SIZE);
  EXPECT_EQ(lines.back(), "    999:      0 Read bytes 1000   line 7 a2 0 a3 0 ");
}

TEST_F(TraceTest, UnwrappedRingDumpsFromTheStart) {
  // Three writes of sizes 0, 1 and 2 fill slots 0 to 2 without wrapping, so the dump starts at
  // slot 0 and its last line is record 2.
  for (int i = 0; i < 3; i++) traceConnection(s, PLX_TRACE_WRITE, i, 1);
  EXPECT_EQ(linesOf(written([&](FILE *f) { PlxDumpTraceTo(s, f, -1); })).size(), kStateLines);
  std::vector<std::string> lines = linesOf(written([&](FILE *f) { PlxDumpTraceTo(s, f, 30); }));
  ASSERT_EQ(lines.size(), kStateLines + 3);
  EXPECT_EQ(lines.back(), "      2:      0 Write bytes 2   line 1 a2 0 a3 0 ");
}

TEST_F(TraceTest, DumpWithoutTraceFileWritesNothing) {
  traceConnection(s, PLX_TRACE_READ, 1, 1);
  dumpTrace(s, 30);  // no file: must not crash or print
  SUCCEED();
}

TEST_F(TraceTest, RecordsOfSentAndReceivedPackets) {
  // 100 bytes already transmitted, 20 pending of which the last 12 are an OOP.
  s->physicalBytesTransmitted = 100;
  addPending(8);
  // The item's start is kept before outputPtr moves past it, because the record is taken at the
  // item and not at the end of the pending output.
  uint8_t *p = s->outputPtr;
  s->outputPtr += PlxPutInt64Item(p, false, PlxArg::OOP, 0x14);
  PlxTraceRecord *r = traceSend(s, p, 12, 3);
  // The offset counts the whole outgoing stream: 100 bytes already transmitted plus the 8 pending
  // bytes ahead of the item gives 108.
  EXPECT_EQ(r->streamOffset, 108);
  EXPECT_EQ(r->direction, PLX_DIR_SENT);
  EXPECT_EQ(r->argKind, PlxArg::OOP);
  // cmdSeq stays -1 for a record that is not a command; only command records print a cmdSeq, as
  // the record-line cases show.
  EXPECT_EQ(r->cmdSeq, -1);

  // 50 received, 20 unprocessed: the packet at inputPtr is at 30.
  receive(std::vector<uint8_t>(50, 0x06));
  s->inputPtr += 30;
  // Besides the offset, the record gets the kind PLX_MSG_RESULT and takes its a2 and a3 from the 5
  // and 6 passed here.
  r = traceRecvArray(s, s->inputPtr, 1, 5, 6, 4);
  EXPECT_EQ(r->streamOffset, 30);
  EXPECT_EQ(r->direction, PLX_DIR_RECEIVED);
  EXPECT_EQ(r->kind, PLX_MSG_RESULT);
  EXPECT_EQ(r->a2, 5);
  EXPECT_EQ(r->a3, 6);
}

// An error record leaves one received record per item, as any reply does:
// each at its item (not at the alignment packet or signal byte before it),
// with its own stream offset and argument kind.
TEST_F(TraceTest, AnErrorRecordLeavesOneRecordPerItem) {
  TwkErrorSType err;
  // Zeroing first leaves every field not set below at zero, along with the rest of the message
  // after "boom", so the encoded bytes depend only on the values given here.
  memset(&err, 0, sizeof err);
  err.category = 231169;
  err.exceptionObj = 0x14;
  err.number = 2101;
  err.context = 0x14;
  err.argCount = 2;
  err.args[0] = 0x2a;
  err.args[1] = 0x3a;
  strcpy(err.message, "boom");
  std::vector<uint8_t> bytes;
  PlxEncodeErrorRecord(&bytes, 3, s->swapMode != 0, err);  // out of step by 3: items need alignment
  // The keep-alive byte is a signal placed inside the record. The reader must step over it and not
  // count it as part of any item.
  bytes.insert(bytes.begin() + 13, PLX_SIGNAL_KEEP_ALIVE);  // after PAD_1 and the category
  receive(bytes);
  // The slot after the newest record is where the first record of the reply will land.
  const int first = (s->traceIndex + 1) % PLX_TRACE_RING_SIZE;
  TwkErrorSType got;
  // A throw from the read becomes a test failure that shows its number and text, instead of an
  // uncaught exception ending the run.
  try {
    PlxReadErr(s, &got);
  } catch (const PlxException &e) {
    FAIL() << e.number() << " " << e.text();
  }
  EXPECT_EQ(got.number, 2101);
  const int kinds[] = {PlxArg::OOP,  PlxArg::OOP,       PlxArg::INT,        PlxArg::OOP,
                       PlxArg::BOOL, PlxArg::OOP_ARRAY, PlxArg::BYTE_ARRAY, PlxArg::EMPTY_ARRAY};
  const int n = sizeof kinds / sizeof kinds[0];
  // This counts the records added since first and stays non-negative across a wrap: with first at
  // 998 and traceIndex at 5, (5 − 998 + 1 + 1000) % 1000 = 8.
  ASSERT_EQ((s->traceIndex - first + 1 + PLX_TRACE_RING_SIZE) % PLX_TRACE_RING_SIZE, n);
  int64_t end = 0;
  for (int i = 0; i < n; i++) {
    SCOPED_TRACE(i);
    const PlxTraceRecord &r = s->traceRing[(first + i) % PLX_TRACE_RING_SIZE];
    EXPECT_EQ(r.direction, PLX_DIR_RECEIVED);
    EXPECT_EQ(r.kind, PLX_MSG_CONTINUE);
    EXPECT_EQ(r.argKind, kinds[i]);
    // Each item starts at or after the end of the one before it. The gap holds the alignment
    // fillers and the signal byte.
    EXPECT_GE(r.streamOffset, end);  // fillers between items are not part of them
    // A record's offset points at its item's own CONTINUE byte, never at a filler before it.
    EXPECT_EQ(bytes[static_cast<size_t>(r.streamOffset)], PLX_MSG_CONTINUE);
    end = r.streamOffset + r.size;
  }
  // The last item ends exactly at the last byte received, so the records together cover the reply
  // up to its end.
  EXPECT_EQ(end, static_cast<int64_t>(bytes.size()));
}

TEST_F(TraceTest, SentArrayRecordsArePrintedWithTheirSizes) {
  // Above level 2 every record is printed as it is added: a chunk's line
  // must carry its uncompressed length and total, not the zeros of a record
  // not filled in yet.
  FILE *f = tmpfile();
  ASSERT_NE(f, nullptr);
  s->netConnection.traceFile = f;
  s->netConnection.traceLevel = 3;
  s->swapMode = 0;
  const std::vector<uint8_t> bytes(100, 7);
  const uint64_t oops[3] = {0x14, 0x14, 0x14};
  PlxSendByteArray(s, bytes.data(), 100);
  PlxSendOopArray(s, oops, 3);
  // The session is cut from the file before the file is closed, so no later trace call writes to a
  // closed stream.
  s->netConnection.traceFile = nullptr;
  s->netConnection.traceLevel = 0;
  fflush(f);
  rewind(f);
  std::string text;
  char buf[4096];
  for (size_t n; (n = fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
  fclose(f);
  const std::vector<std::string> lines = linesOf(text);
  ASSERT_EQ(lines.size(), 2u) << text;
  // The byte array's line gives the whole item as bytes 120 and carries its body length of 100 in
  // a3.
  EXPECT_EQ(lines[0].rfind(" send 0 Cont:BYTE_ARRAY bytes 120   line ", 0), 0u) << lines[0];
  EXPECT_NE(lines[0].find(" a2 0 a3 100 "), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find(" bytes 40 oops 3  "), std::string::npos) << lines[1];
  EXPECT_NE(lines[1].find(" uncomprSize 0 arrayLen 3 "), std::string::npos) << lines[1];
}

TEST(TraceRecordLine, LayoutFollowsTheArgumentKind) {
  const struct {
    // The initializers fill the record in field order. The expected lines show that order as
    // stream offset, size, a2, a3, source line, cmdSeq, kind, argument kind and direction. An
    // index of -1 drops the numbered prefix.
    PlxTraceRecord record;
    int index;
    const char *line;
  } cases[] = {
      {{5, 8, 0, 0, 10, -1, PLX_MSG_CONTINUE, PlxArg::INT, PLX_DIR_RECEIVED},
       3,
       "      3: rcv  5 Cont:INT bytes 8   line 10 a2 0 a3 0 \n"},
      {{0, 32, 0, 2, 11, -1, PLX_MSG_CONTINUE, PlxArg::OOP_ARRAY, PLX_DIR_SENT},
       -1,
       " send 0 Cont:OOP_ARRAY bytes 32 oops 2   line 11 uncomprSize 0 arrayLen 2 \n"},
      {{0, 32, 0, -1, 11, -1, PLX_MSG_CONTINUE, PlxArg::I64_ARRAY, PLX_DIR_SENT},
       -1,
       " send 0 Cont:I64_ARRAY bytes 32 oops 2   \n"},
      {{0, 24, 0, 3, 12, -1, PLX_MSG_CONTINUE, PlxArg::U16_ARRAY, PLX_DIR_RECEIVED},
       -1,
       " rcv  0 Cont:U16_ARRAY bytes 24 words 4   line 12 uncomprSize 0 arrayLen 3 \n"},
      {{9, 64, 48, 0, 13, -1, PLX_MSG_CONTINUE, PlxArg::OBJ_REPORTS, PLX_DIR_RECEIVED},
       -1,
       " rcv  9 Cont:OBJ_REPORTS bytes 64   line 13 bodySize 48 uncomprSize 0\n"},
      {{0, 8, 0, 0, 14, -1, PLX_MSG_CONTINUE, PlxArg::EMPTY_ARRAY, PLX_DIR_SENT},
       -1,
       " send 0 Cont:EMPTY_ARRAY bytes 8 oops -1   line 14 uncomprSize 0 a3 0 \n"},
      {{0, 4, 0, 0, 15, 7, PLX_MSG_CMD, 5, PLX_DIR_SENT},
       0,
       "      0: send 0 CMD:TwkInvalidCall bytes 4  cmdSeq:7 line 15 a2 0 a3 0 \n"},
      {{77, -1, 0, 0, 16, -1, PLX_TRACE_READ, 0, PLX_DIR_NONE},
       -1,
       "      77 Read bytes -1   line 16 a2 0 a3 0 \n"},
  };
  // The element counts in the expected lines fit (bytes − 16) divided by the element width: (32 −
  // 16) / 8 = 2 oops, (24 − 16) / 2 = 4 words, and (8 − 16) / 8 = −1 for the empty array. With an
  // a3 of -1, the I64 line stops after its count. A record with no direction prints neither send
  // nor rcv.
  for (const auto &c : cases) {
    EXPECT_EQ(written([&](FILE *f) { printTraceRecord(&c.record, f, c.index); }), c.line);
  }
}

TEST(PacketNames, EveryKind) {
  const struct {
    int kind;
    int argKind;
    const char *name;
  } cases[] = {
      {0, 0, "MSG_UNDEF"},
      {1, 0, "MSG_CMD_old"},
      {2, 0, "Cont:old"},
      {3, 0, "unknownCommand"},
      {4, 0, "MSG_HARD_BREAK"},
      {5, 0, "MSG_SOFT_BREAK"},
      {6, 0, "MSG_RESULT"},
      {7, 13, "CMD:TwkInvalidCall"},
      {8, 0, "Cont:ARG_UNDEF"},
      {8, 1, "Cont:CanonINT"},
      {8, 2, "Cont:OOP"},
      {8, 3, "Cont:BYTE"},
      {8, 4, "Cont:BOOL"},
      {8, 5, "Cont:UINT"},
      {8, 6, "Cont:I64"},
      {8, 7, "Cont:U64"},
      {8, 8, "Cont:INT"},
      {8, 9, "Cont:EMPTY_ARRAY"},
      {8, 10, "Cont:OBJ_INFO"},
      {8, 11, "Cont:I64_ARRAY"},
      {8, 12, "Cont:U64_ARRAY"},
      {8, 13, "Cont:OOP_ARRAY"},
      {8, 14, "Cont:BYTE_ARRAY"},
      {8, 15, "Cont:INT_ARRAY"},
      {8, 16, "Cont:U16_ARRAY"},
      {8, 17, "Cont:OBJ_REPORTS"},
      {8, 18, "Cont:VYLOBJ_INFO"},
      {8, 19, "Cont:unknownArg"},
      {8, 255, "Cont:unknownArg"},
      {9, 0, "MSG_ERR"},
      {10, 0, "PAD_1"},
      {11, 0, "PAD_N"},
      {12, 0, "SIGNAL_sigFromSession"},
      {13, 0, "SIGNAL_keepAlive"},
      {14, 0, "SIGNAL_sigCommit"},
      {15, 0, "SIGNAL_sigFinishTrans"},
      {16, 0, "SIGNAL_sigAbort"},
      {17, 0, "SIGNAL_sigLostOt"},
      {18, 0, "SIGNAL_cancelEvWait"},
      {19, 0, "SIGNAL_sessionDisconn"},
      {20, 0, "MSG_NOT_READY"},
      {21, 0, "MSG_DEBUG_THREAD_WAITING"},
      {22, 0, "PLX_connectionLost"},
      {23, 0, "PLX_numPacketTypes"},
      {24, 0, "Write"},
      {25, 0, "Read"},
      {26, 0, "RByte"},
      {27, 0, "InBufMoveLeft"},
      {28, 0, "unknownCommand"},
      {-1, 0, "unknownCommand"},
  };
  for (const auto &c : cases) {
    char buf[64];
    // argKind takes a non-zero value only for kinds 7 and 8, which name a command or an argument
    // kind with it. Unknown kinds (3, 28, -1) name unknownCommand, and argument kinds past 18 name
    // unknownArg.
    plxPacketKindName(c.kind, c.argKind, buf, sizeof buf);
    EXPECT_STREQ(buf, c.name) << c.kind << "/" << c.argKind;
  }
  // A six-byte buffer holds five characters and the terminator, so the name is cut to "Cont:" and
  // does not run past the buffer.
  char small[6];
  plxPacketKindName(8, 17, small, sizeof small);
  EXPECT_STREQ(small, "Cont:");
}

TEST(PacketNames, RequestNamesFromTheCatalogue) {
  EXPECT_STREQ(PlxCmdName(999), "TwkInvalidCall");
  EXPECT_STREQ(PlxCmdName(-1), "TwkInvalidCall");
  static const char *const names[] = {"TwkLogin", nullptr, "TwkAbort"};
  PlxSetCmdNames(names, 3);
  EXPECT_STREQ(PlxCmdName(0), "TwkLogin");
  // A null entry and an index equal to the count both fall back to TwkInvalidCall.
  EXPECT_STREQ(PlxCmdName(1), "TwkInvalidCall");
  EXPECT_STREQ(PlxCmdName(3), "TwkInvalidCall");
  char buf[64];
  plxPacketKindName(PLX_MSG_CMD, 2, buf, sizeof buf);
  EXPECT_STREQ(buf, "CMD:TwkAbort");
  // The catalogue is set without a session, so clearing it leaves no names behind for the other
  // tests.
  PlxSetCmdNames(nullptr, 0);
  EXPECT_STREQ(PlxCmdName(0), "TwkInvalidCall");
}

TEST_F(TraceTest, ErrorPacketDumpShowsOnlyReceivedBytes) {
  FILE *f = tmpfile();
  s->netConnection.traceFile = f;
  s->netConnection.traceLevel = 1;
  // Stale bytes behind inputLimit must never appear.
  memset(s->inputBuf, 0x5A, 64);
  receive({0x06, 0x0B, 0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77});
  // inputPtr now points at the 0x0B byte, which leaves 9 of the 10 received bytes between it and
  // inputLimit.
  s->inputPtr += 1;
  traceErrorPacket(s, "PAD_N packet length 0 outside 2 to 7", s->inputPtr);
  // The session stops tracing to f before the file's contents are copied out and it is closed.
  s->netConnection.traceFile = nullptr;
  std::string text = written([&](FILE *out) {
    rewind(f);
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) fwrite(buf, 1, n, out);
  });
  fclose(f);
  EXPECT_NE(text.find("Error PAD_N packet length 0 outside 2 to 7\n"), std::string::npos);
  EXPECT_NE(text.find("(inputBuf + 1) \n inputPtr "), std::string::npos);
  EXPECT_NE(text.find(" inputLimit - inputPtr = 9\n"), std::string::npos);
  const size_t bytesAt = text.find("Packet header bytes(hex) starting at ");
  ASSERT_NE(bytesAt, std::string::npos);
  const std::string dump = text.substr(text.find('\n', bytesAt) + 1);
  // The dump shows exactly the 9 bytes from inputPtr, eight to a row with a decimal offset, and
  // none of the 0x5A filler.
  EXPECT_EQ(dump,
            "\n  0:  0b 00 11 22 33 44 55 66"
            "\n  8:  77\n");
  // Pointers print as zero-padded hex digits of the pointer's width.
  const std::string ptr = text.substr(bytesAt + 37, 2 * sizeof(void *));
  EXPECT_EQ(ptr.find_first_not_of("0123456789ABCDEF"), std::string::npos) << ptr;
}

// The trace file is made in the current directory, where another user may
// have planted a link by that name: the link is not followed, and the file,
// when made, is readable by its owner only.
TEST_F(TraceTest, TheTraceFileIsNeverOpenedThroughALinkAndIsPrivateWhenNew) {
  std::string dir = (std::filesystem::temp_directory_path() / "tw_trace_XXXXXX").string();
  ASSERT_NE(mkdtemp(dir.data()), nullptr);
  // Back to where the test began, and the directory gone, however it ends.
  struct Away {
    // Away's destructor runs on every way out of the test, including an ASSERT that returns early.
    // It restores the working directory and removes the temporary one.
    std::filesystem::path home = std::filesystem::current_path();
    std::string dir;
    ~Away() {
      std::error_code ignored;
      std::filesystem::current_path(home, ignored);
      std::filesystem::remove_all(dir, ignored);
    }
  } away{std::filesystem::current_path(), dir};
  ASSERT_EQ(chdir(dir.c_str()), 0);
  // The test expects PlxSetTrace to open this name, built from the process id, in the current
  // directory.
  const std::string name = "twk" + std::to_string(getpid()) + "trace.log";
  FILE *victim = fopen("victim", "w");
  ASSERT_NE(victim, nullptr);
  fclose(victim);
  // The link points at an existing empty file, so any write that followed the link would leave
  // text in victim.
  ASSERT_EQ(symlink("victim", name.c_str()), 0);

  testing::internal::CaptureStdout();
  PlxSetTrace(s, 1);
  const std::string said = testing::internal::GetCapturedStdout();
  EXPECT_EQ(s->netConnection.traceFile, nullptr);
  EXPECT_EQ(s->netConnection.traceLevel, 0);
  EXPECT_EQ(std::filesystem::file_size("victim"), 0u);
  EXPECT_EQ(said.rfind("[Warning]: TWK tracing cancelled, open of " + name + " failed", 0), 0u)
      << said;

  ASSERT_EQ(unlink(name.c_str()), 0);
  testing::internal::CaptureStdout();
  PlxSetTrace(s, 1);
  testing::internal::GetCapturedStdout();
  EXPECT_NE(s->netConnection.traceFile, nullptr);
  struct stat st {};
  ASSERT_EQ(lstat(name.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  // The file made once the link is gone is a plain file, and only its owner may read or write it.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Tracing is switched off again before Away removes the directory that holds the file.
  PlxSetTrace(s, 0);
}

// A FIFO planted under the trace file's name held the open, and with it the
// login that switched tracing on, until a reader came: it is refused at
// once, and tracing is off.  In a child, because the name holds the process
// id and an open that waits must not hold the test.
TEST_F(TraceTest, AFifoPlantedAsTheTraceFileIsRefusedWithoutWaiting) {
  std::string dir = (std::filesystem::temp_directory_path() / "tw_trace_XXXXXX").string();
  ASSERT_NE(mkdtemp(dir.data()), nullptr);
  // Buffered output is flushed before the fork, so the child, which reopens stdout, does not write
  // the parent's pending text a second time.
  fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    // If the open waits on the FIFO, the alarm kills the child with SIGALRM after 60 seconds, so
    // the test does not hang.
    alarm(60);
    const std::string name = "twk" + std::to_string(getpid()) + "trace.log";
    // Exit codes 3 and 4 mark setup that failed. They are kept apart from 1, which means tracing
    // went into the FIFO.
    if (chdir(dir.c_str()) != 0 || mkfifo(name.c_str(), 0666) != 0) _exit(3);
    if (freopen("said.txt", "w", stdout) == nullptr) _exit(4);
    PlxSetTrace(s, 1);
    fflush(stdout);
    // After the fork the child has its own copy of the session, so the check is made here and
    // reported through the exit code.
    const bool refused = s->netConnection.traceFile == nullptr && s->netConnection.traceLevel == 0;
    _exit(refused ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  std::string said;
  if (FILE *f = fopen((dir + "/said.txt").c_str(), "r")) {
    char buf[512];
    const size_t n = fread(buf, 1, sizeof buf, f);
    said.assign(buf, n);
    fclose(f);
  }
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
  // A child killed by the alarm is not WIFEXITED, so this check comes first and reports the wait
  // itself.
  ASSERT_FALSE(WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM) << "the open waited";
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: traced into the FIFO; more: no FIFO made";
  // Only the fixed start of the warning is compared, up to the name's prefix.
  EXPECT_EQ(said.rfind("[Warning]: TWK tracing cancelled, open of twk", 0), 0u) << said;
}

}  // namespace
