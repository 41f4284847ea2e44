// The init-file buffer: a text that does not fit the tail chunk is split
// when long and moved whole when short; chunks stay terminated.
#include <gtest/gtest.h>

#include <cstring>

#include "vt_state.h"
#include "vt_tool.h"

TEST(VtLogBuffer, LongTextsSplitAndShortOnesMoveWhole) {
  VtTool &t = Vt();
  t.chunks.clear();
  t.outTop = -1;
  t.buffering = true;
  std::string fill(4000, 'a');
  std::string longText(300, 'b');
  std::string shortText(200, 'c');
  VtLogWrite(fill.data(), fill.size(), true, false, false, false);
  VtLogWrite(longText.data(), longText.size(), true, false, false, false);
  ASSERT_EQ(t.chunks.size(), 2u);
  EXPECT_EQ(t.chunks[0]->used, 4079u) << "the long text fills the tail chunk";
  EXPECT_EQ(t.chunks[1]->used, 300u - 79u);
  VtLogWrite(fill.data(), 3800, true, false, false, false);
  VtLogWrite(shortText.data(), shortText.size(), true, false, false, false);
  ASSERT_EQ(t.chunks.size(), 3u);
  EXPECT_EQ(t.chunks[1]->used, 221u + 3800u);
  EXPECT_EQ(t.chunks[2]->used, 200u) << "the short text moved whole";
  for (const auto &c : t.chunks) {
    EXPECT_EQ(std::strlen(c->text), c->used);
  }
  VtFlushInitBuffer(false);
  EXPECT_TRUE(t.chunks.empty());
  EXPECT_FALSE(t.buffering);
}
