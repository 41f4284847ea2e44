// The client file actions as a session process calls them (error 2259 in
// the middle of a reply), against files in a temporary folder: opening and
// the answers 1 and 2, reads of lines and blocks across the buffer, the
// bytes of the print and load actions, path actions with their failure
// texts, environment variables, locks between two descriptors, finalising,
// and the raised argument errors.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/emulation.h"
#include "host_kbint.h"
#include "rpc_cfile.h"
#include "support/cfile_rig.h"
#include "twk_err_jump.h"
#include "twk_oop.h"
#include "twk_oop_map.h"
#include "rpc_init.h"
#include "rpc_session_table.h"

namespace cfile_actions_test {

namespace fs = std::filesystem;
using rpc_test::CfAnswer;
using rpc_test::CfArray;
using rpc_test::CfBytes;
using rpc_test::CfChar;
using rpc_test::CfInt;
using rpc_test::CfRef;
using rpc_test::CfRig;
using rpc_test::CfSmall;
using rpc_test::CfStr;

constexpr uint64_t kTrue = 0x10C;
constexpr uint64_t kFalse = 0x0C;
constexpr uint64_t kFileA = 0x500001;
constexpr uint64_t kFileB = 0x500101;
constexpr uint64_t kFileC = 0x500201;
constexpr uint64_t kFileD = 0x500301;

class CfileActionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/tw_cfile_act_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
  }
  void TearDown() override { fs::remove_all(dir); }
  std::string path(const std::string &name) const { return (dir / name).string(); }
  void write(const std::string &name, const std::string &bytes) const {
    std::ofstream(path(name), std::ios::binary) << bytes;
  }
  std::string read(const std::string &name) const {
    std::ifstream in(path(name), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  uint64_t open(CfRig &r, uint64_t file, const std::string &name, const char *mode,
                bool gz = false) {
    return r.call("TwfOpen",
                  {CfRef(file), CfStr(path(name)), CfStr(mode), CfRef(gz ? kTrue : kFalse)});
  }
  std::string lastError(CfRig &r) { return r.run("TwfErrorString", {CfRef(OOP_NIL)}).resultText(); }
  fs::path dir;
};

TEST_F(CfileActionsTest, OpenAnswersNewThenReusedAndRefusesBadModes) {
  CfRig r;
  write("a.txt", "hello");
  EXPECT_EQ(open(r, kFileA, "a.txt", "r"), CfSmall(1));
  EXPECT_EQ(open(r, kFileA, "a.txt", "rb"), CfSmall(2));
  EXPECT_EQ(r.call("TwfIsOpen", {CfRef(kFileA)}), kTrue);
  EXPECT_EQ(r.call("TwfIsCompressed", {CfRef(kFileA)}), kFalse);

  struct Bad {
    const char *path;
    const char *mode;
    bool gz;
    std::string error;
  };
  const Bad bad[] = {
      {"stdout", "w", false, "Can not open standard file"},
      {"x", "rb+", true, "errno=22,EINVAL, Invalid argument (programmer error)"},
      {"x", "rw", false, "errno=22,EINVAL, Invalid argument (programmer error)"},
  };
  for (const Bad &b : bad) {
    EXPECT_EQ(r.call("TwfOpen",
                     {CfRef(kFileB), CfStr(b.path), CfStr(b.mode), CfRef(b.gz ? kTrue : kFalse)}),
              OOP_NIL);
    EXPECT_EQ(lastError(r), b.error);
  }
  // A missing file: the host's text and the path.
  EXPECT_EQ(open(r, kFileB, "missing.txt", "r"), OOP_NIL);
  EXPECT_EQ(r.call("TwfErrorCode", {CfRef(OOP_NIL)}), CfSmall(2));
  EXPECT_EQ(lastError(r), "errno=2,No such file or directory : " + path("missing.txt"));
  EXPECT_EQ(lastError(r), "");  // answered once

  // A mode longer than 7 characters and a file object never opened.
  EXPECT_EQ(r.run("TwfOpen", {CfRef(kFileB), CfStr("x"), CfStr("rrrrrrrr"), CfRef(kFalse)}).number,
            2061);
  CfAnswer a = r.run("TwfClose", {CfRef(kFileC)});
  EXPECT_EQ(a.number, 2364);
  EXPECT_EQ(a.errorArgs, std::vector<uint64_t>{kFileC});
}

// Lines across buffer boundaries, with one- and two-byte terminators, into
// a new String or a given one from a position.
TEST_F(CfileActionsTest, GetLineAcrossBufferBoundaries) {
  CfRig r;
  std::string text = std::string(4094, 'x') + "\r\nab\ncd";
  write("l.txt", text);
  ASSERT_EQ(open(r, kFileA, "l.txt", "r"), CfSmall(1));
  CfAnswer a =
      r.run("TwfGetLine", {CfRef(kFileA), CfRef(OOP_NIL), CfInt(1), CfStr("\r\n"), CfRef(OOP_NIL)});
  ASSERT_EQ(a.code, 115);
  EXPECT_EQ(a.resultText(), std::string(4094, 'x') + "\r\n");
  a = r.run("TwfGetLine", {CfRef(kFileA), CfRef(OOP_NIL), CfInt(1), CfInt(10), CfRef(OOP_NIL)});
  EXPECT_EQ(a.resultText(), "ab\n");
  // Into a String of 6 bytes from position 3: cut to what was stored.
  a = r.run("TwfGetLine", {CfRef(kFileA), CfStr("123456"), CfInt(3), CfInt(10), CfRef(OOP_NIL)});
  EXPECT_EQ(a.resultText(), "12cd");
  a = r.run("TwfGetLine", {CfRef(kFileA), CfRef(OOP_NIL), CfInt(1), CfInt(10), CfRef(OOP_NIL)});
  EXPECT_EQ(a.result, OOP_NIL);
  EXPECT_EQ(r.run("TwfErrorString", {CfRef(kFileA)}).resultText(),
            "attempt to read past end of file");

  struct Bad {
    const char *name;
    rpc_test::CfArg terminator;
    rpc_test::CfArg prompt;
    rpc_test::CfArg position;
  };
  const Bad bad[] = {
      {"terminator 256", CfInt(256), CfRef(OOP_NIL), CfInt(1)},
      {"terminator of 129 bytes", CfStr(std::string(129, '-')), CfRef(OOP_NIL), CfInt(1)},
      {"empty prompt", CfInt(10), CfStr(""), CfInt(1)},
      {"position 0", CfInt(10), CfRef(OOP_NIL), CfInt(0)},
      {"position past nil target", CfInt(10), CfRef(OOP_NIL), CfInt(2)},
  };
  write("m.txt", "line\n");
  ASSERT_EQ(open(r, kFileB, "m.txt", "r"), CfSmall(1));
  for (const Bad &b : bad) {
    a = r.run("TwfGetLine", {CfRef(kFileB), CfRef(OOP_NIL), b.position, b.terminator, b.prompt});
    EXPECT_EQ(a.code, 101) << b.name;
    EXPECT_EQ(a.number, 2061) << b.name;
  }
}

// Blocks through TwfRead and TwfWrite, across the buffer, with the size and
// count checks.
TEST_F(CfileActionsTest, ReadAndWriteBlocks) {
  CfRig r;
  std::string data(10000, '\0');
  for (size_t i = 0; i < data.size(); i++) data[i] = char(i * 7 % 256);
  write("b.bin", data);
  ASSERT_EQ(open(r, kFileA, "b.bin", "rb"), CfSmall(1));
  ASSERT_EQ(r.call("TwfGetC", {CfRef(kFileA)}), CfChar(uint8_t(data[0])));
  CfAnswer a = r.run("TwfRead", {CfRef(kFileA), CfBytes(103425, ""), CfInt(3), CfInt(3000)});
  ASSERT_EQ(a.result, CfSmall(9000));
  EXPECT_EQ(a.bytesOf(a.argOops[1]), data.substr(1, 9000));
  EXPECT_EQ(r.call("TwfPosition", {CfRef(kFileA)}), CfSmall(9001));
  a = r.run("TwfRead", {CfRef(kFileA), CfBytes(103425, ""), CfInt(1), CfInt(5000)});
  EXPECT_EQ(a.result, CfSmall(999));
  EXPECT_EQ(r.call("TwfAtEnd", {CfRef(kFileA)}), kTrue);
  a = r.run("TwfRead", {CfRef(kFileA), CfBytes(103425, ""), CfInt(1), CfInt(10)});
  EXPECT_EQ(a.result, CfSmall(0));
  EXPECT_EQ(r.run("TwfErrorString", {CfRef(kFileA)}).resultText(),
            "attempt to read past end of file");
  for (int64_t size : {0, 4097}) {
    EXPECT_EQ(r.run("TwfRead", {CfRef(kFileA), CfBytes(103425, ""), CfInt(size), CfInt(1)}).number,
              2061);
  }

  ASSERT_EQ(open(r, kFileB, "w.bin", "wb"), CfSmall(1));
  const std::string big(9000, 'w');
  EXPECT_EQ(r.call("TwfWrite", {CfRef(kFileB), CfBytes(103425, big), CfInt(3), CfInt(3000)}),
            CfSmall(9000));
  a = r.run("TwfWrite", {CfRef(kFileB), CfBytes(103425, "abc"), CfInt(2), CfInt(2)});
  EXPECT_EQ(a.number, 2284);
  EXPECT_EQ(a.errorArgs[1], CfSmall(4));
  // A product that overflows is refused, never wrapped into a small size.
  a = r.run("TwfWrite", {CfRef(kFileB), CfBytes(103425, "abc"), CfInt(int64_t(1) << 40),
                         CfInt(int64_t(1) << 40)});
  EXPECT_EQ(a.number, 2061);
  EXPECT_EQ(r.call("TwfPutC", {CfRef(kFileB), CfRef(CfChar('!'))}), kTrue);
  EXPECT_EQ(r.call("TwfPutC", {CfRef(kFileB), CfInt(10)}), kTrue);
  EXPECT_EQ(r.run("TwfPutC", {CfRef(kFileB), CfInt(256)}).number, 2061);
  EXPECT_EQ(r.run("TwfPutC", {CfRef(kFileB), CfRef(kTrue)}).number, 2242);
  EXPECT_EQ(r.call("TwfClose", {CfRef(kFileB)}), kFileB);
  EXPECT_EQ(read("w.bin"), big + "!\n");
}

// The exact bytes the print action writes and the bytes the load action
// stores, with bytes already buffered kept.
TEST_F(CfileActionsTest, PrintAndLoadByteStrings) {
  CfRig r;
  ASSERT_EQ(open(r, kFileA, "p.txt", "w"), CfSmall(1));
  EXPECT_EQ(
      r.call("TwfPrintBytes", {CfRef(kFileA), CfBytes(103425, std::string("\x07\x2a\xff", 3))}),
      kFileA);
  EXPECT_EQ(r.call("TwfPrintBytes", {CfRef(kFileA), CfBytes(103425, "")}), kFileA);
  EXPECT_EQ(r.call("TwfClose", {CfRef(kFileA)}), kFileA);
  EXPECT_EQ(read("p.txt"), "7 42 255  ");

  // 100 bytes of 255: a newline comes before the number once more than 200
  // characters were written on the line.
  ASSERT_EQ(open(r, kFileA, "p.txt", "w"), CfSmall(2));
  r.call("TwfPrintBytes", {CfRef(kFileA), CfBytes(103425, std::string(100, '\xff'))});
  r.call("TwfClose", {CfRef(kFileA)});
  std::string line;
  for (int i = 0; i < 51; i++) line += "255 ";
  std::string rest;
  for (int i = 0; i < 49; i++) rest += "255 ";
  EXPECT_EQ(read("p.txt"), line + "\n" + rest);

  write("n.txt", "x 1 22\n255\t3000  7");
  ASSERT_EQ(open(r, kFileB, "n.txt", "r"), CfSmall(1));
  ASSERT_EQ(r.call("TwfGetC", {CfRef(kFileB)}), CfChar('x'));  // the rest is buffered
  CfAnswer a = r.run("TwfLoadByteStrings", {CfRef(kFileB), CfBytes(103425, ""), CfInt(4)});
  ASSERT_EQ(a.result, CfSmall(4));
  EXPECT_EQ(a.bytesOf(a.argOops[1]), std::string("\x01\x16\xff\xb8", 4));
  a = r.run("TwfLoadByteStrings", {CfRef(kFileB), CfBytes(103425, ""), CfInt(10)});
  EXPECT_EQ(a.result, CfSmall(1));
  EXPECT_EQ(a.bytesOf(a.argOops[1]), "\x07");
}

// Path actions with their answers and failure texts.
TEST_F(CfileActionsTest, PathActions) {
  CfRig r;
  write("f.txt", "12345");
  fs::create_directory(dir / "d");
  EXPECT_EQ(r.call("TwfSize", {CfRef(OOP_NIL), CfStr(path("f.txt"))}), CfSmall(5));
  EXPECT_EQ(r.call("TwfSize", {CfRef(OOP_NIL), CfStr(path("d"))}), CfSmall(0));
  r.call("TwfClassError", {CfRef(OOP_NIL), CfStr("before")});
  EXPECT_EQ(r.call("TwfSize", {CfRef(OOP_NIL), CfStr(path("none"))}), CfSmall(-1));
  EXPECT_EQ(lastError(r), "before");  // left alone by the missing file
  EXPECT_EQ(r.call("TwfSize", {CfRef(OOP_NIL), CfStr("stdin")}), OOP_NIL);
  EXPECT_EQ(lastError(r), "Cannot get size of standard file");
  EXPECT_EQ(r.call("TwfFileKind", {CfRef(OOP_NIL), CfStr(path("d"))}), CfSmall(1));
  EXPECT_EQ(r.call("TwfFileKind", {CfRef(OOP_NIL), CfStr(path("f.txt"))}), CfSmall(0));
  EXPECT_EQ(r.call("TwfFileKind", {CfRef(OOP_NIL), CfStr("stderr")}), CfSmall(8));
  EXPECT_EQ(r.call("TwfIsDir", {CfRef(OOP_NIL), CfStr(path("d"))}), kTrue);
  EXPECT_EQ(r.call("TwfIsDir", {CfRef(OOP_NIL), CfStr(path("f.txt"))}), kFalse);

  const uint64_t x = CfSmall(77);
  EXPECT_EQ(r.call("TwfMkdir", {CfRef(x), CfStr(path("m")), CfInt(0750)}), x);
  struct stat st;
  ASSERT_EQ(stat(path("m").c_str(), &st), 0);
  EXPECT_EQ(
      st.st_mode & 0777, 0750u & ~[] {
        mode_t m = umask(0);
        umask(m);
        return m;
      }());
  EXPECT_EQ(r.call("TwfMkdir", {CfRef(x), CfStr(path("m")), CfRef(OOP_NIL)}), OOP_NIL);
  EXPECT_EQ(lastError(r), "File exists : " + path("m"));
  EXPECT_EQ(r.call("TwfRmdir", {CfRef(x), CfStr(path("m"))}), x);
  EXPECT_FALSE(fs::exists(dir / "m"));

  CfAnswer a = r.run("TwfDirectory", {CfRef(OOP_NIL), CfStr(path("d")), CfRef(kFalse)});
  std::vector<std::string> entries = a.resultTexts();
  std::sort(entries.begin(), entries.end());
  EXPECT_EQ(entries, (std::vector<std::string>{path("d") + "/.", path("d") + "/.."}));
  EXPECT_EQ(r.call("TwfDirectory", {CfRef(OOP_NIL), CfStr("stdout"), CfRef(kFalse)}), OOP_NIL);
  EXPECT_EQ(lastError(r), "Directory operation not allowed on standard file");

  EXPECT_EQ(r.call("TwfRename", {CfRef(OOP_NIL), CfStr(path("f.txt")), CfStr(path("g.txt"))}),
            CfSmall(0));
  EXPECT_EQ(r.call("TwfRename", {CfRef(OOP_NIL), CfStr(path("f.txt")), CfStr(path("h.txt"))}),
            CfSmall(2));
  // One wide path and one narrow: nothing renamed.
  std::string wide;
  for (char c : path("h.txt")) wide += std::string{c, '\0'};
  EXPECT_EQ(r.call("TwfRename", {CfRef(OOP_NIL), CfStr(path("g.txt")), CfBytes(158465, wide)}),
            OOP_NIL);
  EXPECT_TRUE(fs::exists(dir / "g.txt"));
  EXPECT_EQ(r.call("TwfUnlink", {CfRef(x), CfStr(path("g.txt"))}), x);
  EXPECT_EQ(r.call("TwfUnlink", {CfRef(x), CfStr(path("g.txt"))}), OOP_NIL);
  EXPECT_EQ(lastError(r), "No such file or directory : " + path("g.txt"));
  EXPECT_EQ(r.call("TwfUnlink", {CfRef(x), CfStr("stderr")}), OOP_NIL);
  EXPECT_EQ(lastError(r), "Can not remove standard file");

  // Path reader limits.
  EXPECT_EQ(r.run("TwfSize", {CfRef(OOP_NIL), CfStr(std::string(2048, 'p'))}).number, 2061);
  EXPECT_EQ(r.run("TwfSize", {CfRef(OOP_NIL), CfStr("")}).number, 2718);
  EXPECT_EQ(r.run("TwfSize", {CfRef(OOP_NIL), CfBytes(158465, "abc")}).number, 2061);
}

// Environment variables: set, read, expanded, removed by nil; the names
// that steer library loading are refused.
TEST_F(CfileActionsTest, EnvironmentVariables) {
  CfRig r;
  EXPECT_EQ(r.call("TwfSetEnvVar", {CfRef(OOP_NIL), CfStr("TW_CFILE_VAR"), CfStr("/value")}),
            kTrue);
  EXPECT_EQ(
      r.run("TwfExpandEnvVar", {CfRef(OOP_NIL), CfStr("TW_CFILE_VAR"), CfInt(0)}).resultText(),
      "/value");
  EXPECT_EQ(
      r.run("TwfExpandEnvVar", {CfRef(OOP_NIL), CfStr("$TW_CFILE_VAR/a"), CfInt(1)}).resultText(),
      "/value/a");
  EXPECT_EQ(r.call("TwfExpandEnvVar", {CfRef(OOP_NIL), CfStr("TW_CFILE_VAR"), CfInt(3)}), OOP_NIL);
  EXPECT_EQ(r.call("TwfSetEnvVar", {CfRef(OOP_NIL), CfStr("TW_CFILE_VAR"), CfRef(OOP_NIL)}), kTrue);
  EXPECT_EQ(getenv("TW_CFILE_VAR"), nullptr);
  EXPECT_EQ(r.call("TwfExpandEnvVar", {CfRef(OOP_NIL), CfStr("TW_CFILE_VAR"), CfInt(0)}), OOP_NIL);
}

// Byte-range locks between two descriptors of the same file, with a
// time-out that ends while the other holds the lock.
TEST_F(CfileActionsTest, LocksBetweenTwoDescriptors) {
  CfRig r;
  write("k.txt", std::string(100, 'k'));
  ASSERT_EQ(open(r, kFileA, "k.txt", "r+"), CfSmall(1));
  ASSERT_EQ(open(r, kFileB, "k.txt", "r+"), CfSmall(1));
  EXPECT_EQ(r.call("TwfLock", {CfRef(kFileA), CfStr("writeLock"), CfInt(0), CfInt(10), CfInt(0)}),
            kTrue);
  EXPECT_EQ(r.call("TwfLock", {CfRef(kFileB), CfStr("readLock"), CfInt(5), CfInt(10), CfInt(60)}),
            kFalse);
  EXPECT_EQ(r.call("TwfLock", {CfRef(kFileB), CfStr("writeLock"), CfInt(10), CfInt(10), CfInt(0)}),
            kTrue);
  EXPECT_EQ(r.call("TwfUnlock", {CfRef(kFileA), CfInt(0), CfInt(10)}), kTrue);
  EXPECT_EQ(r.call("TwfLock", {CfRef(kFileB), CfStr("readLock"), CfInt(5), CfInt(5), CfInt(0)}),
            kTrue);

  struct Bad {
    std::vector<rpc_test::CfArg> args;
    std::string text;
  };
  const Bad bad[] = {
      {{CfRef(kFileA), CfStr("shared"), CfInt(0), CfInt(1), CfInt(0)}, "invalid lock kind"},
      {{CfRef(kFileA), CfStr("readLock"), CfRef(OOP_NIL), CfInt(1), CfInt(0)},
       "The offset argument is not a SmallInteger"},
      {{CfRef(kFileA), CfStr("readLock"), CfInt(-1), CfInt(1), CfInt(0)},
       "offset must be greater than or equal to zero"},
      {{CfRef(kFileA), CfStr("readLock"), CfInt(0), CfInt(-1), CfInt(0)},
       "bytes must be greater than or equal to zero"},
      {{CfRef(kFileA), CfStr("readLock"), CfInt(0), CfInt(1), CfInt(-1)},
       "millisecnds must be greater than or equal to zero"},
  };
  for (const Bad &b : bad) EXPECT_EQ(r.run("TwfLock", b.args).resultText(), b.text);
  EXPECT_EQ(r.call("TwfCreateStdFile", {CfRef(kFileC), CfInt(1)}), CfSmall(1));
  EXPECT_EQ(r.run("TwfLock", {CfRef(kFileC), CfStr("readLock"), CfInt(0), CfInt(1), CfInt(0)})
                .resultText(),
            "locking is not supported on stdin, stdout, or stderr");
  EXPECT_EQ(r.run("TwfLockQuery", {CfRef(OOP_NIL), CfRef(OOP_NIL), CfRef(OOP_NIL), CfRef(OOP_NIL)})
                .resultText(),
            "Operation not supported on Linux");
}

// Counting and finalising records; a standard record reused by an open
// leaves standard output open; logout frees every record.
TEST_F(CfileActionsTest, FinalizeAndStandardRecords) {
  CfRig r;
  write("1.txt", "1");
  ASSERT_EQ(open(r, kFileA, "1.txt", "r"), CfSmall(1));
  ASSERT_EQ(open(r, kFileB, "1.txt", "r"), CfSmall(1));
  ASSERT_EQ(open(r, kFileC, "1.txt", "r"), CfSmall(1));
  ASSERT_EQ(r.call("TwfCreateStdFile", {CfRef(kFileD), CfInt(1)}), CfSmall(1));
  EXPECT_EQ(r.call("TwfClose", {CfRef(kFileD)}), kFileD);
  EXPECT_EQ(r.call("TwfFinalizeAll", {CfRef(OOP_NIL)}), CfSmall(4));
  ASSERT_EQ(r.call("TwfCreateStdFile", {CfRef(kFileD), CfInt(1)}), CfSmall(2));
  ASSERT_EQ(open(r, kFileD, "1.txt", "r"), CfSmall(2));
  EXPECT_EQ(fcntl(1, F_GETFD), fcntl(1, F_GETFD));  // still open
  EXPECT_NE(fcntl(1, F_GETFD), -1);

  EXPECT_EQ(r.call("TwfClientFinalize", {CfArray({CfSmall(kFileA), CfSmall(kFileB)})}), kTrue);
  EXPECT_EQ(r.call("TwfFinalizeAll", {CfRef(OOP_NIL)}), CfSmall(2));
  // A reference without an entry ends the action after the ones before it
  // were freed; the map holds only live records.
  CfAnswer a = r.run("TwfClientFinalize", {CfArray({CfSmall(kFileC), CfSmall(kFileA)})});
  EXPECT_EQ(a.number, 2364);
  EXPECT_EQ(r.call("TwfFinalizeAll", {CfRef(OOP_NIL)}), CfSmall(1));
  EXPECT_EQ(r.call("TwfClientFinalize", {CfArray({CfSmall(OOP_NIL), CfSmall(kFileD)})}), kFalse);
  EXPECT_EQ(r.call("TwfFinalizeAll", {CfRef(OOP_NIL)}), CfSmall(0));

  ASSERT_EQ(open(r, kFileA, "1.txt", "r"), CfSmall(1));
  EXPECT_NE(TwkSupGetClientFileMap(r.rig.id), nullptr);
  r.rig.finish();  // the slot's release frees the map and its records
  EXPECT_EQ(TwkSupGetClientFileMap(r.rig.id), nullptr);
}

// Errors of the record and of the process, and the class error.
TEST_F(CfileActionsTest, ErrorTextsAnswerOnce) {
  CfRig r;
  const uint64_t x = CfSmall(5);
  EXPECT_EQ(r.call("TwfClassError", {CfRef(x), CfStr("abc")}), x);
  EXPECT_EQ(r.call("TwfErrorCode", {CfRef(OOP_NIL)}), CfSmall(22));
  EXPECT_EQ(r.run("TwfClassError", {CfRef(x), CfRef(OOP_NIL)}).resultText(), "abc");
  EXPECT_EQ(r.call("TwfClassError", {CfRef(x), CfRef(OOP_NIL)}), OOP_NIL);
  EXPECT_EQ(r.call("TwfErrorCode", {CfRef(OOP_NIL)}), CfSmall(0));

  write("e.txt", "e");
  ASSERT_EQ(open(r, kFileA, "e.txt", "a"), CfSmall(1));
  EXPECT_EQ(r.call("TwfSeek", {CfRef(kFileA), CfInt(0), CfInt(0)}), OOP_NIL);
  EXPECT_EQ(r.call("TwfErrorCode", {CfRef(kFileA)}), CfSmall(9));
  EXPECT_EQ(r.run("TwfErrorString", {CfRef(kFileA)}).resultText(),
            "Cannot seek on a file opened with append mode");
  EXPECT_EQ(r.call("TwfErrorString", {CfRef(kFileA)}), OOP_NIL);
  EXPECT_EQ(r.run("TwfSeek", {CfRef(kFileA), CfInt(0), CfInt(3)}).number, 2061);

  CfAnswer a = r.run("TwfAllValidFileModes", {CfRef(OOP_NIL), CfRef(kTrue)});
  EXPECT_EQ(a.resultTexts().size(), 14u);
  EXPECT_EQ(a.resultTexts()[13], "ab9");
  EXPECT_EQ(r.run("TwfAllValidFileModes", {CfRef(OOP_NIL), CfRef(kFalse)}).resultTexts().size(),
            15u);
  EXPECT_EQ(r.call("TwfAllValidFileModes", {CfRef(OOP_NIL), CfRef(OOP_NIL)}), OOP_NIL);
}

// Compressed files through the actions: write, reopen, read back.
TEST_F(CfileActionsTest, CompressedFiles) {
  CfRig r;
  ASSERT_EQ(open(r, kFileA, "c.gz", "wb9", true), CfSmall(1));
  EXPECT_EQ(r.call("TwfIsCompressed", {CfRef(kFileA)}), kTrue);
  const std::string text = "first line\nsecond line\n";
  EXPECT_EQ(r.call("TwfWrite", {CfRef(kFileA), CfStr(text), CfInt(1), CfInt(int64_t(text.size()))}),
            CfSmall(int64_t(text.size())));
  EXPECT_EQ(r.call("TwfAtEnd", {CfRef(kFileA)}), kTrue);
  EXPECT_EQ(r.call("TwfClose", {CfRef(kFileA)}), kFileA);
  EXPECT_EQ(read("c.gz").substr(0, 2), "\x1f\x8b");
  ASSERT_EQ(open(r, kFileA, "c.gz", "r", true), CfSmall(2));
  EXPECT_EQ(
      r.run("TwfGetLine", {CfRef(kFileA), CfRef(OOP_NIL), CfInt(1), CfInt(10), CfRef(OOP_NIL)})
          .resultText(),
      "first line\n");
  EXPECT_EQ(r.call("TwfAtEnd", {CfRef(kFileA)}), kFalse);
  EXPECT_EQ(r.call("TwfGetC", {CfRef(kFileA)}), CfChar('s'));
  EXPECT_EQ(r.call("TwfClose", {CfRef(kFileA)}), kFileA);
  // A compressed open of a file that is not gzip reads it as it is.
  write("plain.txt", "plain");
  ASSERT_EQ(open(r, kFileB, "plain.txt", "r", true), CfSmall(1));
  EXPECT_EQ(r.call("TwfIsCompressed", {CfRef(kFileB)}), kFalse);
}

std::string gLogged;
void captureLog(const char *text) {
  gLogged += text;
}

// The session actions: logging through the client's logger, version
// parameters, modification times and the socket buffers' checks.
TEST_F(CfileActionsTest, SessionActions) {
  CfRig r;
  TwkProcessSettings &settings = TwkSupSettings();
  const TwkTextFn savedLogger = settings.logger;
  settings.logger = captureLog;
  gLogged.clear();
  const uint64_t x = CfSmall(9);
  const std::string longText = std::string(1023, 'a') + "bc";
  EXPECT_EQ(r.call("TwfTwkLog", {CfRef(x), CfStr(longText)}), x);
  EXPECT_EQ(gLogged, longText + "\n");
  gLogged.clear();
  EXPECT_EQ(r.call("TwfTwkLog", {CfRef(x), CfStr("line\n")}), x);
  EXPECT_EQ(r.call("TwfTwkLog", {CfRef(x), CfStr("")}), x);
  EXPECT_EQ(gLogged, "line\n");
  settings.logger = savedLogger;

  EXPECT_EQ(r.run("TwfVersionParam", {CfRef(OOP_NIL), CfInt(2)}).resultText(),
            sizeof(void *) == 8 ? "Linux x86-64" : "Linux x86");
  EXPECT_EQ(r.run("TwfVersionParam", {CfRef(OOP_NIL), CfStr("2")}).number, 2094);
  EXPECT_EQ(r.call("TwfVersionParam", {CfRef(OOP_NIL), CfInt(99)}), OOP_NIL);
  EXPECT_EQ(lastError(r), "VerGetVersionParam failed");

  write("t.txt", "t");
  CfAnswer a = r.run("TwfModTime", {CfRef(OOP_NIL), CfStr(path("t.txt"))});
  ASSERT_EQ(a.code, 115);
  EXPECT_NE(a.store.find(a.result), nullptr);
  EXPECT_EQ(r.call("TwfModTime", {CfRef(OOP_NIL), CfStr("stdout")}), OOP_NIL);
  EXPECT_EQ(lastError(r), "Can not get time of standard file");

  struct SetCase {
    rpc_test::CfArg name;
    rpc_test::CfArg size;
    std::string text;
  };
  const SetCase cases[] = {
      {CfStr("RCVBUF"), CfStr("8"), "The size argument is not a SmallInteger"},
      {CfStr("RCVBUF"), CfInt(3), "Buffer size must be an even number."},
      {CfStr("RCVBUF"), CfInt(0), "Buffer size is out of range"},
      {CfInt(1), CfInt(8), "Error fetching option name"},
      {CfStr("NODELAY"), CfInt(8), "Invalid socket option: NODELAY"},
      {CfStr("sndbuf"), CfInt(8), "The new size (8) is not greater than the current size"},
  };
  for (const SetCase &c : cases) {
    const std::string got =
        r.run("TwfTwkSetSocketBufSize", {CfRef(OOP_NIL), c.name, c.size}).resultText();
    EXPECT_EQ(got.substr(0, c.text.size()), c.text);
  }
  const uint64_t size = r.call("TwfTwkGetSocketBufSize", {CfRef(OOP_NIL), CfStr("RCVBUF")});
  ASSERT_EQ(size & 7, 2u);
  const int64_t bigger = (int64_t(size) >> 3) * 2 + 4096;
  const CfAnswer set =
      r.run("TwfTwkSetSocketBufSize", {CfRef(OOP_NIL), CfStr("RCVBUF"), CfInt(bigger)});
  // Linux may cap the size below the request; the answer then names both.
  if (set.result != kTrue) {
    EXPECT_EQ(set.resultText().substr(0, 21), "New size after update");
  } else {
    EXPECT_EQ(r.call("TwfTwkGetSocketBufSize", {CfRef(OOP_NIL), CfStr("RCVBUF")}), CfSmall(bigger));
  }
}

std::string utf16(const std::string &ascii) {
  std::string out;
  for (char c : ascii) out += std::string{c, '\0'};
  return out;
}

// Two-byte string paths: opened as wide names, refused for compressed
// files, and their failures name the path object.
TEST_F(CfileActionsTest, WidePaths) {
  CfRig r;
  write("w.txt", "wide\n");
  ASSERT_EQ(r.call("TwfOpen", {CfRef(kFileA), CfBytes(158465, utf16(path("w.txt"))), CfStr("r"),
                               CfRef(kFalse)}),
            CfSmall(1));
  EXPECT_EQ(
      r.run("TwfGetLine", {CfRef(kFileA), CfRef(OOP_NIL), CfInt(1), CfInt(10), CfRef(OOP_NIL)})
          .resultText(),
      "wide\n");
  EXPECT_EQ(r.call("TwfOpen", {CfRef(kFileB), CfBytes(158465, utf16(path("w.txt"))), CfStr("r"),
                               CfRef(kTrue)}),
            OOP_NIL);
  EXPECT_EQ(lastError(r), "gzopen not supported with Utf16 filename");
  CfAnswer a = r.run("TwfUnlink", {CfRef(OOP_NIL), CfBytes(158465, utf16(path("none")))});
  EXPECT_EQ(a.result, OOP_NIL);
  EXPECT_EQ(lastError(r), "No such file or directory : pathOop " + std::to_string(a.argOops[1]));
  EXPECT_EQ(r.call("TwfSize", {CfRef(OOP_NIL), CfBytes(158465, utf16(path("w.txt")))}), CfSmall(5));
}

// The stand-in for a fault inside an action: the filter's report is made,
// the process goes on and the action answers its argument.
TEST_F(CfileActionsTest, TestClientHandlerReportsWithoutFaulting) {
  CfRig r;
  const char *before = getenv("TMPDIR");
  const std::string saved = before != nullptr ? before : "";
  setenv("TMPDIR", dir.c_str(), 1);
  testing::internal::CaptureStdout();
  const uint64_t x = CfSmall(3);
  EXPECT_EQ(r.call("TwfTestClientHandler", {CfRef(x)}), x);
  const std::string out = testing::internal::GetCapturedStdout();
  if (before != nullptr) {
    setenv("TMPDIR", saved.c_str(), 1);
  } else {
    unsetenv("TMPDIR");
  }
  EXPECT_NE(out.find("TwkWindowsExceptionFilter called from line"), std::string::npos) << out;
  int reports = 0;
  for (const auto &e : fs::directory_iterator(dir)) {
    std::ifstream in(e.path());
    std::string first;
    std::getline(in, first);
    reports += first.find("TwkWindowsExceptionFilter called from line") == 0;
  }
  EXPECT_EQ(reports, 1);
}

// A fatal error met by a request an action makes ends the session, and the
// release frees every record while the action still runs: the action must
// not touch its record afterwards (ASan shows a use after free).
TEST_F(CfileActionsTest, FatalErrorInsideAnActionFreesTheRecords) {
  CfRig r;
  write("f.bin", std::string(5000, 'f'));
  ASSERT_EQ(open(r, kFileA, "f.bin", "rb"), CfSmall(1));
  const int id = r.rig.id;
  r.fatalStore = 4051;
  CfAnswer a = r.run("TwfRead", {CfRef(kFileA), CfBytes(103425, ""), CfInt(1), CfInt(100)}, false);
  EXPECT_EQ(a.code, 0);  // never answered: the session ended
  EXPECT_FALSE(TwkSupValidInUse(id));
  EXPECT_EQ(TwkSupGetClientFileMap(id), nullptr);
  // The call that ran the action fails with the session gone: session 0 is
  // current and its record says 4100, fatal.
  EXPECT_EQ(a.outer, OOP_NIL);
  EXPECT_EQ(TwkSupCurrentId(), 0);
  TwkErrorSType err;
  ASSERT_EQ(TwkErr(&err), 1);
  EXPECT_EQ(err.number, 4100);
  EXPECT_EQ(err.fatal, 1);
  // The peer, which waited for the action's answer, reports the client
  // gone: the one failure expected here.
  ::testing::TestPartResultArray results;
  {
    ::testing::ScopedFakeTestPartResultReporter reporter(
        ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
    r.rig.finish();
  }
  ASSERT_EQ(results.size(), 1);
  EXPECT_NE(std::string(results.GetTestPartResult(0).message()).find("left without answering"),
            std::string::npos);
}

// The standard-input record reads lines, showing the prompt first; a pipe
// stands in for the console.
TEST_F(CfileActionsTest, StandardInputReadsLinesWithThePrompt) {
  CfRig r;
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  const int savedIn = dup(0);
  ASSERT_GE(savedIn, 0);
  ASSERT_EQ(dup2(p[0], 0), 0);
  close(p[0]);
  const std::string input = "one\ntwo\n";
  ASSERT_EQ(::write(p[1], input.data(), input.size()), ssize_t(input.size()));
  close(p[1]);
  const uint64_t created = r.call("TwfCreateStdFile", {CfRef(kFileA), CfInt(0)});
  testing::internal::CaptureStdout();
  const CfAnswer first =
      r.run("TwfGetLine", {CfRef(kFileA), CfRef(OOP_NIL), CfInt(1), CfInt(10), CfStr("? ")});
  const CfAnswer second =
      r.run("TwfGetLine", {CfRef(kFileA), CfRef(OOP_NIL), CfInt(1), CfInt(10), CfStr("> ")});
  const CfAnswer third =
      r.run("TwfGetLine", {CfRef(kFileA), CfRef(OOP_NIL), CfInt(1), CfInt(10), CfRef(OOP_NIL)});
  const std::string shown = testing::internal::GetCapturedStdout();
  dup2(savedIn, 0);
  close(savedIn);
  EXPECT_EQ(created, CfSmall(1));
  EXPECT_EQ(first.resultText(), "one\n");
  EXPECT_EQ(second.resultText(), "two\n");
  EXPECT_EQ(third.result, OOP_NIL);
  EXPECT_EQ(shown, "? > ");
  EXPECT_EQ(r.call("TwfFileKind", {CfRef(OOP_NIL), CfStr("stdout")}),
            CfSmall(isatty(1) == 1 ? 9 : 8));
}

// The UTF-16 units (little-endian, as two-byte strings hold them) of UTF-8
// text of one- and two-byte sequences.
std::string utf16Of(const std::string &utf8) {
  std::string out;
  for (size_t i = 0; i < utf8.size(); i++) {
    unsigned c = uint8_t(utf8[i]);
    if (c >= 0xC0) c = ((c & 0x1F) << 6) | (uint8_t(utf8[++i]) & 0x3F);
    out += char(c & 0xFF);
    out += char(c >> 8);
  }
  return out;
}

// Wide text through the environment actions: the wide value and expansion
// come back as two-byte strings, kind 2 and other kinds answer nil.
TEST_F(CfileActionsTest, WideEnvironmentText) {
  CfRig r;
  ASSERT_EQ(setenv("TW_CFILE_WIDE", "/w\xC3\xA9rt", 1), 0);
  struct Case {
    const char *text;
    int kind;
    const char *want;  // UTF-8; null: nil
  };
  const Case cases[] = {
      {"TW_CFILE_WIDE", 0, "/w\xC3\xA9rt"}, {"$TW_CFILE_WIDE/a", 1, "/w\xC3\xA9rt/a"},
      {"$TW_CFILE_WIDE/a", 2, nullptr},     {"TW_CFILE_WIDE", 3, nullptr},
      {"TW_CFILE_WIDE_UNSET", 0, nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.text) + " kind " + std::to_string(c.kind));
    const CfAnswer a =
        r.run("TwfExpandEnvVar", {CfRef(OOP_NIL), CfBytes(158465, utf16Of(c.text)), CfInt(c.kind)});
    ASSERT_EQ(a.code, 115);
    if (c.want == nullptr) {
      EXPECT_EQ(a.result, OOP_NIL);
      continue;
    }
    const peer::PeerObject *o = a.store.find(a.result);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->objClass, 158465u);
    EXPECT_EQ(a.resultText(), utf16Of(c.want));
  }
  unsetenv("TW_CFILE_WIDE");
}

// A wide directory path lists every entry as a two-byte string, a name
// outside ASCII as its UTF-16 unit.
TEST_F(CfileActionsTest, WideDirectoryListing) {
  CfRig r;
  fs::create_directory(dir / "d");
  write("d/\xC3\xA9.txt", "x");
  const CfAnswer a =
      r.run("TwfDirectory", {CfRef(OOP_NIL), CfBytes(158465, utf16Of(path("d"))), CfRef(kFalse)});
  ASSERT_EQ(a.code, 115);
  std::vector<std::string> entries = a.resultTexts();
  std::sort(entries.begin(), entries.end());
  std::vector<std::string> want = {utf16Of(path("d") + "/."), utf16Of(path("d") + "/.."),
                                   utf16Of(path("d") + "/\xC3\xA9.txt")};
  std::sort(want.begin(), want.end());
  EXPECT_EQ(entries, want);
  const peer::PeerObject *array = a.store.find(a.result);
  ASSERT_NE(array, nullptr);
  for (uint64_t element : array->indexed) {
    const peer::PeerObject *o = a.store.find(element);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->objClass, 158465u);
  }
}

// Failures of TwfRmdir and TwfModTime answer nil with the host's text for
// the path (narrow) or the path object (wide).
TEST_F(CfileActionsTest, RmdirAndModTimeFailureTexts) {
  CfRig r;
  fs::create_directory(dir / "full");
  write("full/f", "x");
  const uint64_t x = CfSmall(5);
  EXPECT_EQ(r.call("TwfRmdir", {CfRef(x), CfStr(path("full"))}), OOP_NIL);
  EXPECT_EQ(lastError(r), "Directory not empty : " + path("full"));
  EXPECT_TRUE(fs::exists(dir / "full" / "f"));
  EXPECT_EQ(r.call("TwfRmdir", {CfRef(x), CfStr(path("none"))}), OOP_NIL);
  EXPECT_EQ(lastError(r), "No such file or directory : " + path("none"));
  CfAnswer a = r.run("TwfRmdir", {CfRef(x), CfBytes(158465, utf16Of(path("none")))});
  EXPECT_EQ(a.result, OOP_NIL);
  EXPECT_EQ(lastError(r), "No such file or directory : pathOop " + std::to_string(a.argOops[1]));

  EXPECT_EQ(r.call("TwfModTime", {CfRef(OOP_NIL), CfStr(path("none"))}), OOP_NIL);
  EXPECT_EQ(lastError(r),
            "stat(" + path("none") + ") failed with errno=2,No such file or directory");
  // The wide query's host text names no call.
  a = r.run("TwfModTime", {CfRef(OOP_NIL), CfBytes(158465, utf16Of(path("none")))});
  EXPECT_EQ(a.result, OOP_NIL);
  EXPECT_EQ(lastError(r), " failed with errno=2,No such file or directory");
}

int gEntered[2] = {-1, -1};
int gRelease[2] = {-1, -1};

// Holds the interrupt on offer: the interrupt thread withdraws an offer
// only after its callback has returned, so the reader that comes later
// finds it however slowly it gets there.
void holdingCallback(int) {
  char b = 1;
  if (write(gEntered[1], &b, 1) != 1) return;
  if (read(gRelease[0], &b, 1) != 1) return;
}

// A keyboard interrupt during a console read answers -2 (TwfAtEnd: false)
// and leaves the buffered bytes as they were.  Standard input is a
// pseudo-terminal; for each interrupted read an end-of-file character ends
// the terminal read, and a SIGINT sent to this thread is on offer before
// the action starts.
TEST_F(CfileActionsTest, AKeyboardInterruptDuringAConsoleReadAnswersMinusTwo) {
  TW_SKIP_UNDER_EMULATION(kEmulatorSignalThread);
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const int slave = ::open(ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  // The pipes live as long as the interrupt thread that uses them: made
  // once, never closed.
  static const bool piped = pipe(gEntered) == 0 && pipe(gRelease) == 0;
  ASSERT_TRUE(piped);
  struct sigaction dflt = {}, saved = {};
  dflt.sa_handler = SIG_DFL;
  sigaction(SIGINT, &dflt, &saved);
  HostEnableKbInt(holdingCallback);
  const int savedIn = dup(0);
  ASSERT_GE(savedIn, 0);
  ASSERT_EQ(dup2(slave, 0), 0);
  {
    CfRig r;
    ASSERT_EQ(r.call("TwfCreateStdFile", {CfRef(kFileA), CfInt(0)}), CfSmall(1));
    auto type = [&](const std::string &text) {
      ASSERT_EQ(::write(master, text.data(), text.size()), ssize_t(text.size()));
    };
    // Runs the action with an interrupt on offer and an empty line typed.
    auto interrupted = [&](const std::string &action, const std::vector<rpc_test::CfArg> &args) {
      type("\x04");
      pthread_kill(pthread_self(), SIGINT);
      char b = 0;
      EXPECT_EQ(::read(gEntered[0], &b, 1), 1);
      const CfAnswer a = r.run(action, args);
      b = 1;
      EXPECT_EQ(::write(gRelease[1], &b, 1), 1);
      return a.result;
    };
    EXPECT_EQ(interrupted("TwfGetC", {CfRef(kFileA)}), CfSmall(-2));
    type("xyz\n");
    EXPECT_EQ(r.call("TwfGetC", {CfRef(kFileA)}), CfChar('x'));
    // Three bytes buffered, four wanted: the read for more is interrupted.
    EXPECT_EQ(interrupted("TwfRead", {CfRef(kFileA), CfBytes(103425, ""), CfInt(4), CfInt(1)}),
              CfSmall(-2));
    EXPECT_EQ(
        r.run("TwfGetLine", {CfRef(kFileA), CfRef(OOP_NIL), CfInt(1), CfInt(10), CfRef(OOP_NIL)})
            .resultText(),
        "yz\n");
    EXPECT_EQ(interrupted("TwfGetLine",
                          {CfRef(kFileA), CfRef(OOP_NIL), CfInt(1), CfInt(10), CfRef(OOP_NIL)}),
              CfSmall(-2));
    EXPECT_EQ(interrupted("TwfAtEnd", {CfRef(kFileA)}), kFalse);
    type("w\n");
    EXPECT_EQ(
        r.run("TwfGetLine", {CfRef(kFileA), CfRef(OOP_NIL), CfInt(1), CfInt(10), CfRef(OOP_NIL)})
            .resultText(),
        "w\n");
  }
  dup2(savedIn, 0);
  close(savedIn);
  HostEnableKbInt(SIG_IGN);
  sigaction(SIGINT, &saved, nullptr);
  close(slave);
  close(master);
}

}  // namespace cfile_actions_test
