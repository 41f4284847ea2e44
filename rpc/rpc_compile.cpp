// Compiling methods: request 173 with the source, class, category, symbol
// list and override selector, the flags and two 16-bit values.
#include "rpc_obj_call.h"
#include "twk_messages.h"

namespace {

// Request number that compileMethod sends its frame under.
constexpr int kCompileMethod = 173;
// Flags: a class-side method (1) or an instance-side one (0).
constexpr int32_t kClassSide = 1;
constexpr int32_t kInstanceSide = 0;

// Sends the eight arguments in this fixed order: the five object references, then the flags as an
// int, then the two 16-bit values as unsigned. It reads one object reference back, and result
// stays OOP_NIL unless that read is reached.
OopType compileMethod(OopType source, OopType cls, OopType category, OopType symbolList,
                      OopType overrideSelector, int32_t flags, uint16_t first, uint16_t second) {
  OopType result = OOP_NIL;
  TwkSupObjCall(kCompileMethod, [&](PlxSession *s) {
    rpcSendOop(s, source);
    rpcSendOop(s, cls);
    rpcSendOop(s, category);
    rpcSendOop(s, symbolList);
    rpcSendOop(s, overrideSelector);
    rpcSendInt(s, flags);
    rpcSendUInt(s, first);
    rpcSendUInt(s, second);
    PlxFinishCmd(s);
    result = PlxReadOop(s);
  });
  return result;
}

}  // namespace

extern "C" {

// One value given: it travels as both 16-bit values.
TWK_EXPORT OopType TwkCompileMethod(OopType source, OopType cls, OopType category,
                                    OopType symbolList, OopType overrideSelector, int32_t flags,
                                    uint16_t environmentId) {
  // For example, environmentId 3 is sent as first 3 and second 3.
  return compileMethod(source, cls, category, symbolList, overrideSelector, flags, environmentId,
                       environmentId);
}

// Lets the caller give the two 16-bit values separately.
TWK_EXPORT OopType TwkCompileMethod_(OopType source, OopType cls, OopType category,
                                     OopType symbolList, OopType overrideSelector, int32_t flags,
                                     uint16_t first, uint16_t second) {
  return compileMethod(source, cls, category, symbolList, overrideSelector, flags, first, second);
}

// Compiles on the class side with no override selector and both 16-bit values 0; the instance-side
// export below differs only in its flag.
TWK_EXPORT OopType TwkClassMethodForClass(OopType source, OopType cls, OopType category,
                                          OopType symbolList) {
  return compileMethod(source, cls, category, symbolList, OOP_NIL, kClassSide, 0, 0);
}

TWK_EXPORT OopType TwkInstMethodForClass(OopType source, OopType cls, OopType category,
                                         OopType symbolList) {
  return compileMethod(source, cls, category, symbolList, OOP_NIL, kInstanceSide, 0, 0);
}

}  // extern "C"
