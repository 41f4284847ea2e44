// Free object ids: request 83 fills the caller's array; with the encoding
// switch on, request 143 brings 10 or more back as an encoded array that is
// decoded here.
#include <vector>

#include "rpc_init.h"
#include "rpc_obj_call.h"
#include "rpc_session_table.h"
#include "twk_encoded_ids.h"

namespace {

enum : int {
  kGetFreeOops = 83,
  kGetFreeOopsEncoded = 143,
};

// Fewer ids than this are always asked for plainly.
constexpr int32_t kEncodeFrom = 10;

void getFreeOops(int32_t count, OopType *out) {
  TwkSupObjCall(kGetFreeOops, [&](PlxSession *s) {
    rpcSendInt(s, count);
    PlxFinishCmd(s);
    AssembleI64Array(s, out, out != nullptr && count > 0 ? count : 0, PlxArg::OOP_ARRAY);
  });
}

// Inside the call frame: the encoded words go to a buffer of this frame
// (released as the frame unwinds on any failure) and are decoded into out.
void receiveEncoded(PlxSession *s, int32_t count, OopType *out) {
  std::vector<OopType> encoded(static_cast<size_t>(count));
  const int64_t words = AssembleI64Array(s, encoded.data(), count, PlxArg::OOP_ARRAY);
  // A reply that stands for more ids than were asked for is not trusted
  // with the caller's array.
  if (TwkDecodeOopArray(encoded.data(), static_cast<int32_t>(words), out, count) < 0) {
    PlxRaise(s, TWK_ERR_PACKET_SIZE, "more free object ids than were asked for", nullptr);
  }
}

}  // namespace

extern "C" {

TWK_EXPORT void TwkGetFreeOops(int32_t count, OopType *out) {
  const bool remote = (TwkSupContext()->flags & TWK_CTX_REMOTE) != 0;
  if (!(TwkSupSettings().freeOopEncoding != 0 && remote && count >= kEncodeFrom &&
        out != nullptr)) {
    getFreeOops(count, out);
    return;
  }
  TwkSupObjCall(kGetFreeOopsEncoded, [&](PlxSession *s) {
    rpcSendInt(s, count);
    PlxFinishCmd(s);
    receiveEncoded(s, count, out);
  });
}

TWK_EXPORT OopType TwkGetFreeOop(void) {
  OopType result = OOP_ILLEGAL;
  TwkSupObjCall(kGetFreeOops, [&](PlxSession *s) {
    rpcSendInt(s, 1);
    PlxFinishCmd(s);
    OopType got = OOP_ILLEGAL;
    if (AssembleI64Array(s, &got, 1, PlxArg::OOP_ARRAY) == 1) result = got;
  });
  return result;
}

TWK_EXPORT void TwkGetFreeOopsEncoded(int32_t *count, OopType *out) {
  const int32_t capacity = count != nullptr && out != nullptr && *count > 0 ? *count : 0;
  TwkSupObjCall(kGetFreeOopsEncoded, [&](PlxSession *s) {
    rpcSendInt(s, capacity);
    PlxFinishCmd(s);
    const int64_t got = AssembleI64Array(s, out, capacity, PlxArg::OOP_ARRAY);
    if (count != nullptr) *count = static_cast<int32_t>(got);
  });
}

}  // extern "C"
