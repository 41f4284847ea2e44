// The client file record without a session: the open modes, the buffered
// reading and positioning checked against a model of the file under random
// operations, append mode, flushing after a buffered read, and the final
// flush of a compressed file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "rpc_cfile.h"

namespace cfile_record_test {

namespace fs = std::filesystem;

class CfileRecordTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/tw_cfile_rec_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
  }
  void TearDown() override { fs::remove_all(dir); }
  std::string path(const char *name) const { return (dir / name).string(); }
  void write(const char *name, const std::string &bytes) const {
    std::ofstream(path(name), std::ios::binary) << bytes;
  }
  std::string read(const char *name) const {
    std::ifstream in(path(name), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // A record on a plain file opened with mode.
  ClientFileRec *open(const char *name, const char *mode) {
    FILE *f = fopen(path(name).c_str(), mode);
    EXPECT_NE(f, nullptr) << name;
    rec = static_cast<ClientFileRec *>(calloc(1, sizeof(ClientFileRec)));
    EXPECT_EQ(CfRecInit(rec, 0x1001, f, nullptr, 0, mode), 1);
    return rec;
  }
  void closeRec() {
    if (rec != nullptr) CfFreeRecord(rec);
    rec = nullptr;
  }
  ~CfileRecordTest() override { closeRec(); }
  fs::path dir;
  ClientFileRec *rec = nullptr;
};

TEST(CfileModes, GrammarAndFlags) {
  struct Case {
    const char *mode;
    bool plain;
    bool gzip;
  };
  const Case cases[] = {
      {"r", true, true},      {"w", true, true},     {"a", true, true},     {"r+", true, false},
      {"a+", true, false},    {"rb", true, true},    {"wb", true, true},    {"r+b", true, false},
      {"rb+", true, false},   {"wb+", true, false},  {"ab+", true, false},  {"w1", false, true},
      {"a9", false, true},    {"r1", false, true},   {"r9", false, true},   {"wb1", false, true},
      {"ab9", false, true},   {"rb1", false, false}, {"rb9", false, false}, {"r++", false, false},
      {"rbb", false, false},  {"x", false, false},   {"", false, false},    {"w5", false, false},
      {"rb+x", false, false}, {"+r", false, false},  {"b", false, false},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(CfModeValid(c.mode, 0), c.plain ? 1 : 0) << c.mode;
    EXPECT_EQ(CfModeValid(c.mode, 1), c.gzip ? 1 : 0) << c.mode;
  }
  // Every listed mode is valid for its kind.
  for (const char *m : CF_PLAIN_MODES) EXPECT_EQ(CfModeValid(m, 0), 1) << m;
  for (const char *m : CF_GZIP_MODES) EXPECT_EQ(CfModeValid(m, 1), 1) << m;

  struct Flags {
    const char *mode;
    int readable, writable, append;
  };
  const Flags flags[] = {
      {"r", 1, 0, 0},   {"w", 0, 1, 0},  {"a", 0, 1, 1},   {"r+", 1, 1, 0}, {"a+", 1, 1, 0},
      {"ab+", 1, 1, 0}, {"ab", 0, 1, 1}, {"wb9", 0, 1, 0}, {"a1", 0, 1, 1}, {"rb+", 1, 1, 0},
  };
  for (const Flags &f : flags) {
    uint8_t r, w, a;
    EXPECT_EQ(CfModeFlags(f.mode, &r, &w, &a), 1) << f.mode;
    EXPECT_EQ(r, f.readable) << f.mode;
    EXPECT_EQ(w, f.writable) << f.mode;
    EXPECT_EQ(a, f.append) << f.mode;
  }
}

// Random reads, writes and seeks on an "r+" file against a string model:
// the position after each step and the bytes read must match, and the file
// must end as the model does.
TEST_F(CfileRecordTest, BufferedReadsWritesAndSeeksFollowTheModel) {
  std::mt19937 rng(12345);
  for (int round = 0; round < 20; round++) {
    std::string model(9000 + rng() % 3000, '\0');
    for (char &c : model) c = char('a' + rng() % 26);
    write("m.bin", model);
    open("m.bin", "r+");
    int64_t pos = 0;
    for (int step = 0; step < 60; step++) {
      const int op = int(rng() % 4);
      if (op == 0) {  // read a run of bytes through the buffer
        const int n = int(rng() % 6000);
        std::string got;
        for (int i = 0; i < n; i++) {
          const int c = CfGetByte(rec);
          if (c < 0) break;
          got.push_back(char(c));
        }
        const std::string want =
            pos < int64_t(model.size()) ? model.substr(size_t(pos), size_t(n)) : std::string();
        ASSERT_EQ(got, want) << "round " << round << " step " << step;
        pos += int64_t(got.size());
      } else if (op == 1) {  // write
        std::string bytes(rng() % 300 + 1, '\0');
        for (char &c : bytes) c = char('A' + rng() % 26);
        ASSERT_EQ(CfWrite(rec, bytes.data(), int64_t(bytes.size())), int64_t(bytes.size()));
        if (pos > int64_t(model.size())) model.resize(size_t(pos), '\0');
        model.replace(size_t(pos), std::min(bytes.size(), model.size() - size_t(pos)), bytes);
        pos += int64_t(bytes.size());
      } else if (op == 2) {  // seek from the start or the current position
        const int whence = int(rng() % 2);
        const int64_t target = int64_t(rng() % (model.size() + 10));
        const int64_t off = whence == 0 ? target : target - pos;
        ASSERT_EQ(CfSeekTo(rec, off, whence), target);
        pos = target;
      } else {  // seek to the end
        ASSERT_EQ(CfSeekTo(rec, 0, 2), int64_t(model.size()));
        pos = int64_t(model.size());
      }
      ASSERT_EQ(CfPosition(rec), pos) << "round " << round << " step " << step;
    }
    closeRec();
    ASSERT_EQ(read("m.bin"), model) << "round " << round;
  }
}

// A seek inside the buffered bytes of a read-only file only moves the read
// index; 10 unread bytes move to the buffer's start and at most 4,086 more
// are read behind them.
TEST_F(CfileRecordTest, FillKeepsUnreadBytesAndSeeksInsideTheBuffer) {
  std::string data(10000, '\0');
  for (size_t i = 0; i < data.size(); i++) data[i] = char(i % 251);
  write("f.bin", data);
  open("f.bin", "r");
  ASSERT_EQ(CfFillBuffer(rec, 4096, nullptr), 4096);
  rec->readIndex = 4086;
  ASSERT_EQ(CfFillBuffer(rec, 4096, nullptr), 4096);
  EXPECT_EQ(rec->bufFill, 4096);
  EXPECT_EQ(rec->bufEnd, 4086 + 4096);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(rec->buffer), 4096), data.substr(4086, 4096));
  EXPECT_EQ(CfSeekTo(rec, 5000, 0), 5000);
  EXPECT_EQ(rec->bufFill, 4096);  // no seek of the descriptor, buffer kept
  EXPECT_EQ(CfGetByte(rec), uint8_t(data[5000]));
}

// Giving back a read buffer before a write, a flush or a sync puts the
// descriptor back at the logical position: the write lands where reading
// stood, not where the read-ahead stopped.
TEST_F(CfileRecordTest, WritesAndFlushesAfterABufferedReadLandWhereReadingStood) {
  for (int kind = 0; kind < 3; kind++) {
    write("g.txt", std::string(100, '.'));
    open("g.txt", "r+");
    for (int i = 0; i < 10; i++) ASSERT_EQ(CfGetByte(rec), '.');
    if (kind == 1) {
      ASSERT_EQ(CfFlush(rec, 0), 1);
    }
    if (kind == 2) {
      ASSERT_EQ(CfFlush(rec, 1), 1);
    }
    ASSERT_EQ(CfWrite(rec, "XY", 2), 2);
    EXPECT_EQ(CfPosition(rec), 12);
    closeRec();
    EXPECT_EQ(read("g.txt"), std::string(10, '.') + "XY" + std::string(88, '.')) << kind;
  }
}

// "a" refuses every seek but to the end; "a+" seeks anywhere.
TEST_F(CfileRecordTest, AppendModeRefusesSeeks) {
  write("a.txt", "0123456789");
  open("a.txt", "a");
  EXPECT_EQ(rec->append, 1);
  EXPECT_EQ(CfSeekTo(rec, 0, 0), -1);
  EXPECT_EQ(rec->errorCode, 9);
  EXPECT_STREQ(rec->errorText, "Cannot seek on a file opened with append mode");
  EXPECT_EQ(CfSeekTo(rec, 0, 2), 10);
  EXPECT_EQ(CfWrite(rec, "ab", 2), 2);
  EXPECT_EQ(CfAtEnd(rec), 1);
  closeRec();
  EXPECT_EQ(read("a.txt"), "0123456789ab");
  open("a.txt", "a+");
  EXPECT_EQ(rec->append, 0);
  EXPECT_EQ(CfSeekTo(rec, 3, 0), 3);
  EXPECT_EQ(CfGetByte(rec), '3');
}

// The final flush of a compressed file happens at its close: a failure
// there is reported, never answered as success.
TEST_F(CfileRecordTest, FailingCompressedCloseIsReported) {
  gzFile gz = gzopen("/dev/full", "wb");
  ASSERT_NE(gz, nullptr);
  rec = static_cast<ClientFileRec *>(calloc(1, sizeof(ClientFileRec)));
  CfRecInit(rec, 0x1001, nullptr, gz, 0, "wb");
  ASSERT_EQ(CfWrite(rec, "compressed bytes", 16), 16);  // still in zlib's buffer
  EXPECT_EQ(CfClose(rec), -1);
  EXPECT_EQ(rec->gzError, Z_ERRNO);
  EXPECT_NE(rec->errorCode, 0);
  ASSERT_NE(rec->errorText, nullptr);
  EXPECT_STRNE(rec->errorText, "");
  EXPECT_EQ(rec->gz, nullptr);

  // And a good one round-trips.
  gz = gzopen(path("z.gz").c_str(), "wb9");
  CfRecInit(rec, 0x1001, nullptr, gz, 0, "wb9");
  const std::string text(20000, 'q');
  ASSERT_EQ(CfWrite(rec, text.data(), int64_t(text.size())), int64_t(text.size()));
  EXPECT_EQ(CfClose(rec), 0);
  gz = gzopen(path("z.gz").c_str(), "rb");
  CfRecInit(rec, 0x1001, nullptr, gz, 0, "rb");
  std::string got;
  for (int c; (c = CfGetByte(rec)) >= 0;) got.push_back(char(c));
  EXPECT_EQ(got, text);
  EXPECT_EQ(CfAtEnd(rec), 1);
}

}  // namespace cfile_record_test
