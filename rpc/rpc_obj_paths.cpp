// Paths: instance-variable paths followed from several roots in one
// request, for reading or for storing.
#include "rpc_obj_call.h"
#include "twk_object.h"

namespace {

// Request codes of this family.
enum : int { kFetchPaths = 27, kStorePaths = 72 };

// How many elements the paths hold: the sum of their sizes (a negative
// size counts as none).
int64_t pathElements(const int32_t *pathSizes, int32_t pathCount) {
  // Sizes {2, -1, 3} give 5, the number of elements read from paths; a null pathSizes gives 0.
  int64_t n = 0;
  for (int32_t i = 0; pathSizes != nullptr && i < pathCount; i++) {
    if (pathSizes[i] > 0) n += pathSizes[i];
  }
  return n;
}

void sendInts(PlxSession *s, const int32_t *ints, int64_t count) {
  // A null or empty array is sent as the empty-array marker rather than as a chunked array of
  // nothing.
  if (ints == nullptr || count <= 0) {
    PlxSendEmptyArray(s);
  } else {
    PlxSendIntArrayChunked(s, ints, count);
  }
}

struct PathArgs {
  const OopType *roots;
  int32_t rootCount;
  const int32_t *paths;
  const int32_t *pathSizes;
  int32_t pathCount;
};

void sendPaths(PlxSession *s, const PathArgs &a) {
  rpcSendOops(s, a.roots, a.rootCount);
  // paths is read for as many elements as the sizes add up to, so it must hold at least that many.
  sendInts(s, a.paths, pathElements(a.pathSizes, a.pathCount));
  sendInts(s, a.pathSizes, a.pathCount);
}

int64_t resultCount(const PathArgs &a) {
  if (a.rootCount <= 0 || a.pathCount <= 0) return 0;
  // One result per root per path: 3 roots and 2 paths give 6, computed in 64 bits so large counts
  // cannot overflow int32.
  return int64_t{a.rootCount} * a.pathCount;
}

}  // namespace

extern "C" {

TWK_EXPORT BoolType TwkFetchPaths(const OopType *roots, int32_t rootCount, const int32_t *paths,
                                  const int32_t *pathSizes, int32_t pathCount, OopType *results) {
  const PathArgs a = {roots, rootCount, paths, pathSizes, pathCount};
  // A null results gets capacity 0, so nothing is written.
  const int64_t capacity = results != nullptr ? resultCount(a) : 0;
  BoolType result = 0;
  TwkSupObjCall(kFetchPaths, [&](PlxSession *s) {
    sendPaths(s, a);
    PlxFinishCmd(s);
    AssembleI64Array(s, results, capacity, PlxArg::OOP_ARRAY);
    result = PlxReadBool(s);
  });
  return result;
}

TWK_EXPORT BoolType TwkStorePaths(const OopType *roots, int32_t rootCount, const int32_t *paths,
                                  const int32_t *pathSizes, int32_t pathCount,
                                  const OopType *newValues, int32_t *failCount) {
  const PathArgs a = {roots, rootCount, paths, pathSizes, pathCount};
  // Preset to 1 so that a call which never reads its reply still reports a failure.
  if (failCount != nullptr) *failCount = 1;
  BoolType result = 0;
  TwkSupObjCall(kStorePaths, [&](PlxSession *s) {
    sendPaths(s, a);
    // One new value per result, rootCount times pathCount, in the same order as TwkFetchPaths'
    // results.
    rpcSendOops(s, newValues, resultCount(a));
    PlxFinishCmd(s);
    const int32_t failed = PlxReadInt(s);
    const BoolType ok = PlxReadBool(s);
    // The fail count, the boolean and then the result are read in reply order, before anything is
    // written back.
    PlxReadResult(s);
    if (failCount != nullptr) *failCount = failed;
    result = ok;
  });
  return result;
}

}  // extern "C"
