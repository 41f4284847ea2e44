// The peer's reader: streams it must refuse, the byte-order rules of headers
// against elements and scalars, mode changes between commands, and long
// streams fed in pieces.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "peer_codec.h"
#include "support/peer_script.h"

namespace {

using peer::ArgKind;
using peer::PeerEvent;
using peer::PeerEventKind;
using peer::PeerReader;
using peer::PeerStatus;
using peer::PeerWriter;

using peer_test::V;

std::vector<uint8_t> U8(std::string_view s) {
  return std::vector<uint8_t>(s.begin(), s.end());
}

// Reads every event until the reader stops; answers the last status.
PeerStatus readerReadAll(PeerReader &r, std::vector<PeerEvent> *events = nullptr) {
  PeerEvent ev;
  PeerStatus st;
  while ((st = r.next(ev)) == PeerStatus::ok)
    if (events) events->push_back(ev);
  return st;
}

struct BadStream {
  const char *name;
  std::vector<uint8_t> bytes;
  const char *why;  // part of the reader's error text
};

std::vector<BadStream> badStreams() {
  std::vector<BadStream> cases = {
      {"packet kind 20", V({0x14}), "unknown packet kind 20"},
      {"packet kind 255", V({0xFF}), "unknown packet kind 255"},
      {"unused kind 0", V({0x00}), "never sent"},
      {"unused kind 1", V({0x01, 0, 0, 0}), "never sent"},
      {"unused kind 3", V({0x03}), "never sent"},
      {"argument kind 18 (VYLOBJ_INFO)", V({0x08, 0x12}), "unknown kind 18"},
      {"argument kind 0", V({0x08, 0x00}), "unknown kind 0"},
      {"PAD_N of length 1", V({0x0B, 0x01}), "PAD_N of length 1"},
      {"PAD_N of length 8", V({0x0B, 0x08}), "PAD_N of length 8"},
      {"array pad byte disagrees with the wire length",
       V({0x08, 0x0E, 0x01, 0x02, 0x05, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0}), "pad byte 2"},
      {"array chunk of size zero", V({0x08, 0x0E, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
       "size zero"},
      {"traversal buffer pad byte disagrees",
       V({0x08, 0x11, 0x01, 0x00, 0x03, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), "pad byte 0"},
      {"U16 chunk of an odd number of bytes",
       V({0x08, 0x10, 0x01, 0x07, 0x01, 0, 0, 0,   1, 0, 0, 0, 0, 0, 0, 0,  //
          0,    0,    0,    0,    0,    0, 0, 0x41}),
       "whole number"},
      {"compressed chunk that is no LZ4 block",
       V({0x08, 0x0E, 0x01, 0x02, 0x06, 0x00, 0x05, 0x00, 5, 0, 0, 0, 0, 0, 0, 0,  //
          0xF0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0,    0}),
       "decompress"},
      {"compressed chunk of another plain length",
       V({0x08, 0x0E, 0x01, 0x02, 0x06, 0x00, 0x06, 0x00, 6, 0, 0, 0, 0, 0, 0, 0,  //
          0x50, 'h',  'e',  'l',  'l',  'o',  0,    0}),
       "decompress to 6"},
      {"compressed traversal buffer that is no LZ4 block",
       V({0x08, 0x11, 0x01, 0x07, 0x01, 0, 0, 0, 0x30, 0, 0, 0, 0, 0, 0, 0,  //
          0xF0, 0,    0,    0,    0,    0, 0, 0}),
       "decompress"},
  };

  auto chunked = [](auto &&more) {
    PeerWriter w;
    w.arrayChunk(ArgKind::byteArray, U8("ABC"), 5, false);
    more(w);
    return w.take();
  };
  cases.push_back({"EMPTY_ARRAY where a later chunk is due",
                   chunked([](PeerWriter &w) { w.emptyArray(); }), "size zero"});
  cases.push_back({"later chunk of another kind", chunked([](PeerWriter &w) {
                     w.arrayChunk(ArgKind::oopArray, std::vector<uint8_t>(8, 0),
                                  peer::kLaterChunkTotal, false);
                   }),
                   "OOP_ARRAY where the next chunk of a BYTE_ARRAY"});
  cases.push_back({"later chunk with a total of its own", chunked([](PeerWriter &w) {
                     w.arrayChunk(ArgKind::byteArray, U8("DE"), 5, false);
                   }),
                   "carries a total of 5"});
  cases.push_back({"chunks holding more than the total", chunked([](PeerWriter &w) {
                     w.arrayChunk(ArgKind::byteArray, U8("DEF"), peer::kLaterChunkTotal, false);
                   }),
                   "more than the total"});
  cases.push_back(
      {"a result between chunks", chunked([](PeerWriter &w) { w.result(); }), "packet kind 6"});
  {
    PeerWriter w;
    w.arrayChunk(ArgKind::byteArray, U8("ABC"), peer::kLaterChunkTotal, false);
    cases.push_back({"first chunk with the later chunks' total", w.take(), "first chunk"});
  }
  {
    PeerWriter w;
    w.arrayChunk(ArgKind::byteArray, U8("ABC"), 2, false);
    cases.push_back({"first chunk holding more than its total", w.take(), "more than the total"});
  }
  return cases;
}

TEST(PeerReader, RefusesMalformedStreamsAndStaysFailed) {
  for (const BadStream &c : badStreams()) {
    SCOPED_TRACE(c.name);
    PeerReader r({});
    r.feed(c.bytes.data(), c.bytes.size());
    ASSERT_EQ(readerReadAll(r), PeerStatus::malformed);
    EXPECT_NE(r.error().find(c.why), std::string::npos) << r.error();

    // Nothing more is framed once the stream is lost.
    const uint8_t result = 0x06;
    r.feed(&result, 1);
    PeerEvent ev;
    EXPECT_EQ(r.next(ev), PeerStatus::malformed);
  }
}

// A header says its own order in byte 2; elements and scalars go by the
// reader's mode. Written in one order and read in the other, the header
// still decodes, and the elements come out reversed.
TEST(PeerReader, HeadersGoByByte2ElementsAndScalarsByTheMode) {
  for (bool writtenSwapped : {false, true}) {
    SCOPED_TRACE(writtenSwapped ? "written swapped" : "written plain");
    PeerWriter w({.swapped = writtenSwapped});
    const std::vector<uint64_t> oops = {0x0102030405060708, 0x14};
    w.oopArray(oops, 1);  // two chunks: both headers must decode
    w.u16Array(std::vector<uint16_t>{0x1234});
    w.int32(0x01020304);
    w.oop(0x1122334455667788);
    w.travBuf(U8("12345678"), 1, false);
    std::vector<uint8_t> bytes = w.take();

    PeerReader r({.swapped = !writtenSwapped});
    r.feed(bytes.data(), bytes.size());
    std::vector<PeerEvent> ev;
    ASSERT_EQ(readerReadAll(r, &ev), PeerStatus::needMore) << r.error();
    ASSERT_EQ(ev.size(), 5u);
    EXPECT_EQ(ev[0].item.words, (std::vector<uint64_t>{0x0807060504030201, 0x1400000000000000}));
    EXPECT_EQ(ev[0].item.chunks, 2u);
    EXPECT_EQ(ev[1].item.units, std::vector<uint16_t>{0x3412});
    EXPECT_EQ(ev[2].item.scalar, 0x04030201u);
    EXPECT_EQ(ev[3].item.scalar, 0x4433221188776655u);  // each half reversed on its own
    EXPECT_EQ(ev[4].item.status, 1u);
    EXPECT_EQ(ev[4].item.asText(), "12345678");

    // The recorded packets keep the header as it came and say how it was read.
    ASSERT_GE(r.packets().size(), 1u);
    EXPECT_EQ(r.packets()[0].headerSwapped, writtenSwapped);
    EXPECT_EQ(r.packets()[0].wire[2], writtenSwapped ? 0 : 1);
  }
}

// The first request of a connection arrives swapped whatever the peer's
// order; the server changes the mode before it reads the next command, and
// bytes already fed are framed in the new mode.
TEST(PeerReader, ModeChangeAppliesToPacketsReadAfterIt) {
  PeerWriter login({.swapped = true});
  login.command(1, 0);
  login.int32(0x9088);
  PeerWriter later({.swapped = false});
  later.command(2, 13);
  later.int32(0x9088);
  std::vector<uint8_t> bytes = login.take();
  std::vector<uint8_t> tail = later.take();
  bytes.insert(bytes.end(), tail.begin(), tail.end());

  PeerReader r({.swapped = true});
  r.feed(bytes.data(), bytes.size());
  PeerEvent ev;
  ASSERT_EQ(r.next(ev), PeerStatus::ok);
  EXPECT_EQ(ev.kind, PeerEventKind::command);
  ASSERT_EQ(r.next(ev), PeerStatus::ok);
  EXPECT_EQ(ev.item.asInt(), 0x9088);
  r.setMode({.swapped = false});
  ASSERT_EQ(r.next(ev), PeerStatus::ok);
  EXPECT_EQ(ev.code, 13);
  ASSERT_EQ(r.next(ev), PeerStatus::ok);
  EXPECT_EQ(ev.item.asInt(), 0x9088);
}

// Signals may come between the chunks of an array; they are answered at once
// and the array still completes.
TEST(PeerReader, SignalBetweenChunksDoesNotBreakTheArray) {
  PeerWriter w;
  w.arrayChunk(ArgKind::byteArray, U8("AB"), 4, false);
  w.signal(13);
  w.arrayChunk(ArgKind::byteArray, U8("CD"), peer::kLaterChunkTotal, false);
  std::vector<uint8_t> bytes = w.take();
  PeerReader r({});
  r.feed(bytes.data(), bytes.size());
  std::vector<PeerEvent> ev;
  ASSERT_EQ(readerReadAll(r, &ev), PeerStatus::needMore) << r.error();
  ASSERT_EQ(ev.size(), 2u);
  EXPECT_EQ(ev[0].kind, PeerEventKind::signal);
  EXPECT_EQ(ev[0].signalKind, 13);
  EXPECT_EQ(ev[1].item.asText(), "ABCD");
  EXPECT_EQ(ev[1].item.chunks, 2u);
}

// A long stream fed in odd pieces: consumed input is dropped as it goes and
// every item comes out whole.
TEST(PeerReader, LongStreamInPieces) {
  PeerWriter w;
  std::vector<std::string> texts;
  for (int i = 0; i < 150; i++) {
    texts.push_back(std::string(size_t(1000 + i), char('a' + i % 26)));
    w.byteArray(std::string_view(texts.back()), 300);
    w.int32(i);
  }
  std::vector<uint8_t> bytes = w.take();
  PeerReader r({});
  std::vector<PeerEvent> ev;
  for (size_t at = 0; at < bytes.size(); at += 777) {
    r.feed(bytes.data() + at, std::min<size_t>(777, bytes.size() - at));
    ASSERT_EQ(readerReadAll(r, &ev), PeerStatus::needMore) << r.error();
  }
  ASSERT_EQ(ev.size(), 300u);
  for (int i = 0; i < 150; i++) {
    EXPECT_EQ(ev[2 * i].item.asText(), texts[i]);
    EXPECT_EQ(ev[2 * i + 1].item.asInt(), i);
  }
  EXPECT_EQ(r.buffered(), 0u);
}

// The 40-byte object information is the default; the 56-byte variant only
// when the reader is told, since nothing in the packet says which it is.
TEST(PeerReader, ObjInfoSizeFollowsTheMode) {
  PeerWriter w;
  peer::PeerObjInfo info;
  info.objId = 0x501;
  info.vylBits = 3;
  w.objInfo(info, true);
  std::vector<uint8_t> bytes = w.take();

  PeerReader vyl({.vylObjInfo = true});
  vyl.feed(bytes.data(), bytes.size());
  std::vector<PeerEvent> ev;
  ASSERT_EQ(readerReadAll(vyl, &ev), PeerStatus::needMore);
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(ev[0].item.objInfo, info);

  PeerReader plain({});
  plain.feed(bytes.data(), 40);
  ev.clear();
  ASSERT_EQ(readerReadAll(plain, &ev), PeerStatus::needMore);
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(ev[0].item.objInfo.objId, 0x501u);
  EXPECT_EQ(ev[0].item.objInfo.vylBits, 0u);
}

}  // namespace
