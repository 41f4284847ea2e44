// Feeds arbitrary received bytes to the packet examiner and the item reader:
// every kind, length, header and pad a peer could send.  The examiner must
// never read past the bytes given, never answer a length that does not
// advance, and give the same answer when it examines a packet again.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "plx_error_codec.h"
#include "plx_exception.h"
#include "plx_frame.h"
#include "plx_wire.h"

namespace {

void check(bool ok) {
  if (!ok) abort();
}

void walkPackets(uint8_t *data, size_t size) {
  size_t pos = 0;
  while (pos < size) {
    const size_t avail = size - pos;
    PlxFrame f = PlxExaminePacket(data + pos, avail);
    if (f.error != 0) {
      check(f.error == 2231 || f.error == 2233);
      return;
    }
    // Examining again (headers now normalised) answers the same.
    PlxFrame again = PlxExaminePacket(data + pos, avail);
    check(again.kind == f.kind && again.length == f.length && again.error == 0);
    if (f.kind == PLX_MSG_NOT_READY) return;
    check(f.kind >= 0 && f.kind <= PLX_MSG_MAX_VALID);
    check(f.length >= 1);
    if (f.kind == PLX_MSG_CONTINUE && f.argKind == PlxArg::OBJ_REPORTS) {
      PlxTravBufHeader h = PlxGetTravBufHeader(data + pos);
      check(h.packetLen == f.length);
      if (f.length > avail) return;  // the body would be read as it comes
    }
    check(f.length <= avail);
    if (f.kind == PLX_MSG_CONTINUE && PlxIsArrayArgKind(f.argKind)) {
      PlxArrayHeader h = PlxGetArrayHeader(data + pos);
      check(h.packetLen == f.length);
      const size_t bodyEnd = h.bodyOffset + h.wireLen;
      check(bodyEnd <= f.length);
    }
    if (f.kind == PLX_MSG_CONTINUE && f.argKind == PlxArg::INT) {
      (void)PlxGetInt32Item(data + pos, (data[pos + 2] & 1) == 0);
    }
    if (f.kind == PLX_MSG_CONTINUE && f.argKind == PlxArg::OOP) {
      (void)PlxGetInt64Item(data + pos, true);
    }
    pos += f.length;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // An exact-size heap copy, so that any read past the end is caught.
  std::vector<uint8_t> packets(data, data + size);
  walkPackets(packets.data(), packets.size());

  if (size > 0) {
    std::vector<uint8_t> record(data + 1, data + size);
    TwkErrorSType err;
    size_t consumed = 0;
    try {
      if (PlxDecodeErrorRecord(record.data(), record.size(), (data[0] & 1) != 0, &err, &consumed) ==
          PLX_DECODE_DONE) {
        check(consumed <= record.size());
        check(err.argCount >= 0 && err.argCount <= TWK_MAX_ERROR_ARGS);
        check(strlen(err.message) <= 1024 && strlen(err.reason) <= 1024);
      }
    } catch (const PlxException &e) {
      check(e.number() != 0);
    }
  }
  return 0;
}
