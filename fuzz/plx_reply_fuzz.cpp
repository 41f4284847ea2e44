// The reply loop: arbitrary received bytes read packet by packet with the
// reader each packet asks for, as a request stub would, until the input
// ends or breaks the wire's rules.
#include <vector>

#include "plx_fuzz_session.h"
#include "plx_wire.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  uint8_t mode;
  PlxSession *s = plx_fuzz::session(data, size, &mode);
  static uint8_t bytes[4096];
  static uint64_t words[512];
  static std::vector<uint8_t> trav(8 + 65536);
  auto *buf = reinterpret_cast<TwkTravBufType *>(trav.data());
  try {
    for (int i = 0; i < 10000; i++) {
      const int kind = PlxNextPacket(s);
      if (kind == PLX_MSG_RESULT) {
        PlxReadResult(s);
        continue;
      }
      if (kind != PLX_MSG_CONTINUE) break;
      switch (s->inputPtr[1]) {
        case PlxArg::CanonINT:
          PlxReadCanonInt(s);
          break;
        case PlxArg::OOP:
          PlxReadOop(s);
          break;
        case PlxArg::BYTE:
          PlxReadByte(s);
          break;
        case PlxArg::BOOL:
          PlxReadBool(s);
          break;
        case PlxArg::UINT:
          PlxReadUInt(s);
          break;
        case PlxArg::I64:
          PlxReadI64(s);
          break;
        case PlxArg::INT:
          PlxReadInt(s);
          break;
        case PlxArg::BYTE_ARRAY:
        case PlxArg::EMPTY_ARRAY:
          plx_fuzz::check(AssembleByteArray(s, bytes, mode >> 4) <= (mode >> 4));
          break;
        case PlxArg::OBJ_INFO: {
          PlxObjInfoOut info{};
          plx_fuzz::check(PlxReadObjInfo(s, &info, bytes, sizeof bytes) <= int64_t{sizeof bytes});
          break;
        }
        case PlxArg::OBJ_REPORTS:
          buf->allocatedBytes = (mode & 4) != 0 ? 65536 : 2048;
          PlxReadTravBuf(s, buf);
          plx_fuzz::check(buf->usedBytes <= buf->allocatedBytes);
          break;
        default:
          plx_fuzz::check(AssembleI64Array(s, words, 512, s->inputPtr[1]) <= 512);
          break;
      }
      plx_fuzz::checkInput(s);
    }
  } catch (const PlxException &) {
    // Any error, the peer's own numbers included (an error packet may carry 0).
  }
  plx_fuzz::checkInput(s);
  return 0;
}
