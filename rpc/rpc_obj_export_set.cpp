// The export set (objects kept alive for the client), its global form, and
// the tracking of objects changed in the session.
#include "rpc_obj_call.h"
#include "twk_object.h"

namespace {

// Request codes of this family.
enum : int {
  kReleaseAllOops = 53,
  kReleaseOops = 54,
  kCheckAuth = 80,
  kSaveObjs = 85,
  kDirtyObjsInit = 103,
  kDirtySaveObjs = 105,
  kAlteredObjs = 124,
  kDirtyExportedObjs = 139,
  kReleaseAllGlobalOops = 168,
  kReleaseGlobalOops = 169,
  kSaveGlobalObjs = 170,
};

// Shared by saving and releasing, local and global: the request is the list of references and the
// reply is only the result.
void withOops(int code, const OopType *objs, int32_t count) {
  TwkSupObjCall(code, [&](PlxSession *s) {
    rpcSendOops(s, objs, count);
    rpcReadResultOnly(s);
  });
}

// For requests that carry nothing beyond their code.
void headerOnly(int code) {
  TwkSupObjCall(code, [&](PlxSession *s) { rpcReadResultOnly(s); });
}

// 105, 124 and 139: the capacity goes out, the references come back with
// the boolean; the count received replaces the caller's count.
BoolType fetchTracked(int code, OopType *buffer, int32_t *count) {
  // With a buffer and *count 50, up to 50 references are asked for; a null buffer or count sends 0
  // even if *count is 50.
  const int32_t capacity = count != nullptr && buffer != nullptr && *count > 0 ? *count : 0;
  BoolType result = 0;
  TwkSupObjCall(code, [&](PlxSession *s) {
    rpcSendInt(s, capacity);
    PlxFinishCmd(s);
    // The references are read before the boolean, in the order the reply carries them.
    const int64_t got = AssembleI64Array(s, buffer, capacity, PlxArg::OOP_ARRAY);
    const BoolType more = PlxReadBool(s);
    // *count is written only here, so if the call never gets this far *count keeps the capacity
    // the caller passed and 0 is answered.
    if (count != nullptr) *count = static_cast<int32_t>(got);
    result = more;
  });
  return result;
}

}  // namespace

extern "C" {

TWK_EXPORT void TwkSaveObjs(const OopType *objs, int32_t count) {
  withOops(kSaveObjs, objs, count);
}

TWK_EXPORT void TwkReleaseOops(const OopType *objs, int32_t count) {
  withOops(kReleaseOops, objs, count);
}

TWK_EXPORT void TwkReleaseAllOops(void) {
  headerOnly(kReleaseAllOops);
}

// The global variants keep the same request layout as the local ones, under their own codes.
TWK_EXPORT void TwkSaveGlobalObjs(const OopType *objs, int32_t count) {
  withOops(kSaveGlobalObjs, objs, count);
}

TWK_EXPORT void TwkReleaseGlobalOops(const OopType *objs, int32_t count) {
  withOops(kReleaseGlobalOops, objs, count);
}

TWK_EXPORT void TwkReleaseAllGlobalOops(void) {
  headerOnly(kReleaseAllGlobalOops);
}

TWK_EXPORT void TwkDirtyObjsInit(void) {
  headerOnly(kDirtyObjsInit);
}

TWK_EXPORT BoolType TwkDirtySaveObjs(OopType *buffer, int32_t *count) {
  return fetchTracked(kDirtySaveObjs, buffer, count);
}

TWK_EXPORT BoolType TwkDirtyExportedObjs(OopType *buffer, int32_t *count) {
  return fetchTracked(kDirtyExportedObjs, buffer, count);
}

TWK_EXPORT BoolType TwkAlteredObjs(OopType *buffer, int32_t *count) {
  return fetchTracked(kAlteredObjs, buffer, count);
}

TWK_EXPORT void TwkCheckAuth(const OopType *objs, int32_t count, uint8_t *results) {
  TwkSupObjCall(kCheckAuth, [&](PlxSession *s) {
    rpcSendOops(s, objs, count);
    PlxFinishCmd(s);
    // One byte per object comes back; a null results or non-positive count gives capacity 0, so
    // nothing is written.
    AssembleByteArray(s, results, results != nullptr && count > 0 ? count : 0);
  });
}

}  // extern "C"
