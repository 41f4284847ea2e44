// The exports that take a store-then-execute or a clamped traversal record,
// for the sweep of the NULL pointers inside those records.  Each row makes
// the records whole (a text with its length, three arguments, a legal store
// buffer and traversal buffer, room for four altered objects) and then NULLs
// one field, leaving its count as it was: a caller's record that says three
// arguments and points at none.  The export's other parameters take the
// sweep's usable values.
#include <cstdint>
#include <type_traits>

#include "null_sweep_tables.h"
#include "twk_execute.h"
#include "twk_nb.h"
#include "twk_trav_buf.h"
#include "twk_traversal.h"
#include "twk_ts.h"

namespace null_sweep_record_table {

enum class Field { kText, kArgs, kStoreBuffer, kAltered, kTravBuffer };

struct FieldRow {
  const char *what;
  Field field;
  int32_t kind;
};

// The store-then-execute record's rows first, then the clamped record's.
constexpr FieldRow kRows[] = {
    {"the record's source text (sourceSize 5) NULL", Field::kText, TWK_STDO_EXECUTE_STR},
    {"the record's selector NULL", Field::kText, TWK_STDO_PERFORM},
    {"the record's perform arguments (numArgs 3) NULL", Field::kArgs, TWK_STDO_PERFORM},
    {"the record's execute arguments (numArgs 3) NULL", Field::kArgs, TWK_STDO_EXECUTE_WITH_ARGS},
    {"the record's store buffer NULL", Field::kStoreBuffer, TWK_STDO_EXECUTE_STR},
    {"the record's altered objects (capacity 4) NULL", Field::kAltered, TWK_STDO_EXECUTE_STR},
    {"the clamped record's traversal buffer NULL", Field::kTravBuffer, TWK_STDO_EXECUTE_STR},
};
constexpr int kStoreRows = 6;
constexpr int kAllRows = static_cast<int>(sizeof kRows / sizeof kRows[0]);

// A legal traversal buffer with nothing in use.
struct alignas(8) BufferSpace {
  unsigned char bytes[TWK_TRAV_BUF_HDR_SIZE + TWK_TRAV_BUF_MIN_SIZE];
  TwkTravBufType *legal() {
    auto *b = reinterpret_cast<TwkTravBufType *>(bytes);
    b->allocatedBytes = TWK_TRAV_BUF_MIN_SIZE;
    b->usedBytes = 0;
    return b;
  }
};

struct Records {
  TwkStoreTravDoArgsSType store;
  TwkClampedTravArgsSType trav;
};

// The records of one row.  Static: each call runs in a child of its own, and
// the export may keep the records' addresses until its reply is read.
Records &recordsFor(const FieldRow &row) {
  static const OopType arguments[3] = {OOP_NIL, OOP_NIL, OOP_NIL};
  static OopType altered[4];
  static BufferSpace storeSpace;
  static BufferSpace travSpace;
  static Records r;
  r.store = TwkStoreTravDoArgsSType{};
  r.store.kind = row.kind;
  r.store.alteredCapacity = 4;
  r.store.receiver = OOP_NIL;
  r.store.classOrContext = OOP_NIL;
  r.store.symbolList = OOP_NIL;
  r.store.text = row.kind == TWK_STDO_PERFORM ? "yourself" : "3 + 4";
  r.store.sourceSize = 5;
  r.store.args = arguments;
  r.store.numArgs = 3;
  r.store.storeBuffer = storeSpace.legal();
  r.store.altered = altered;
  r.trav = TwkClampedTravArgsSType{OOP_NIL, OOP_NIL, travSpace.legal(), 1, 0, 1};
  switch (row.field) {
    case Field::kText:
      r.store.text = nullptr;
      break;
    case Field::kArgs:
      r.store.args = nullptr;
      break;
    case Field::kStoreBuffer:
      r.store.storeBuffer = nullptr;
      break;
    case Field::kAltered:
      r.store.altered = nullptr;
      break;
    case Field::kTravBuffer:
      r.trav.travBuff = nullptr;
      break;
  }
  return r;
}

template <class T>
T argument(Records &r, const SweepContext &c) {
  if constexpr (std::is_same_v<T, TwkStoreTravDoArgsSType *>) {
    return &r.store;
  } else if constexpr (std::is_same_v<T, TwkClampedTravArgsSType *>) {
    return &r.trav;
  } else {
    return SweepValue<T>(false, c);
  }
}

template <class F>
struct RecordCall;

template <class R, class... A>
struct RecordCall<R (*)(A...)> {
  static constexpr bool kStore = (std::is_same_v<A, TwkStoreTravDoArgsSType *> || ...);
  static constexpr bool kTrav = (std::is_same_v<A, TwkClampedTravArgsSType *> || ...);
  static_assert(kStore || kTrav, "an export without a record has no record rows");
  // The rows of the records the export takes: row i of the export is
  // kRows[kFirst + i].
  static constexpr int kFirst = kStore ? 0 : kStoreRows;
  static constexpr int kCount = (kStore ? kStoreRows : 0) + (kTrav ? kAllRows - kStoreRows : 0);
  static const char *rowName(int row) { return kRows[kFirst + row].what; }
  static void call(void *fn, int row, const SweepContext &c) {
    Records &r = recordsFor(kRows[kFirst + row]);
    reinterpret_cast<R (*)(A...)>(fn)(argument<A>(r, c)...);
  }
};

template <class F>
SweepExport recordEntry(const char *name) {
  SweepExport e{name, RecordCall<F>::kCount, &RecordCall<F>::call};
  e.nullName = &RecordCall<F>::rowName;
  return e;
}

}  // namespace null_sweep_record_table

#define TW_SWEEP_RECORDS(f) null_sweep_record_table::recordEntry<decltype(&f)>(#f)

const std::vector<SweepExport> &SweepRpcRecordExports() {
  static const std::vector<SweepExport> table = {
      TW_SWEEP_RECORDS(TwkClampedTrav),
      TW_SWEEP_RECORDS(TwkExecuteStrTrav),
      TW_SWEEP_RECORDS(TwkExecuteStrTrav_),
      TW_SWEEP_RECORDS(TwkNbClampedTrav),
      TW_SWEEP_RECORDS(TwkNbExecuteStrTrav),
      TW_SWEEP_RECORDS(TwkNbExecuteStrTrav_),
      TW_SWEEP_RECORDS(TwkNbPerformTrav),
      TW_SWEEP_RECORDS(TwkNbPerformTrav_),
      TW_SWEEP_RECORDS(TwkNbStoreTravDoTravRefs_),
      TW_SWEEP_RECORDS(TwkNbStoreTravDoTrav_),
      TW_SWEEP_RECORDS(TwkNbStoreTravDo_),
      TW_SWEEP_RECORDS(TwkPerformTrav),
      TW_SWEEP_RECORDS(TwkPerformTrav_),
      TW_SWEEP_RECORDS(TwkStoreTravDoTravRefs_),
      TW_SWEEP_RECORDS(TwkStoreTravDoTrav_),
      TW_SWEEP_RECORDS(TwkStoreTravDo_),
  };
  return table;
}

const std::vector<SweepExport> &SweepTsRecordExports() {
  static const std::vector<SweepExport> table = {
      TW_SWEEP_RECORDS(TwkTsFetchTraversal),
      TW_SWEEP_RECORDS(TwkTsStoreTravDoTravRefs),
  };
  return table;
}
