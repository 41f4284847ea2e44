// Calls an export with NULL in one pointer parameter and a usable value in
// every other one, whatever its signature: the parameter types come from the
// export's declaration in the public headers, so that a table of names is
// all a library's sweep needs.
//
// The usable values: integers and floating numbers 8 (a count above 0 that
// fits every buffer below), enumerations 0, records by value zeroed, function
// pointers a function of the same type that does nothing, a thread-safe
// session the child's own (or NULL when it has none), a stream and an
// object map open ones, and every other pointer a zeroed area far larger
// than any count of 8 reaches (or, for an export that frees or resizes
// what it is given, a block from the heap).
#ifndef TW_TESTS_NULL_SWEEP_CALL_H
#define TW_TESTS_NULL_SWEEP_CALL_H

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <type_traits>
#include <utility>

struct TwkSession;
struct TwkOopMap;
struct TwkStoreTravDoArgsSType;
struct TwkClampedTravArgsSType;

struct SweepContext {
  TwkSession *session = nullptr;
  FILE *stream = nullptr;
  TwkOopMap *oopMap = nullptr;
  bool heapBlocks = false;
  // The value of the integer parameters.
  long long integer = 8;
};

// The zeroed area behind every non-NULL data pointer.  Each child has its own
// copy, so that what one call writes there no other call sees.
inline void *SweepArena() {
  alignas(64) static unsigned char arena[1 << 20];
  return arena;
}

template <class F>
struct SweepNoop;
template <class R, class... A>
struct SweepNoop<R(A...)> {
  static R fn(A...) { return R(); }
};
template <class R, class... A>
struct SweepNoop<R(A..., ...)> {
  static R fn(A..., ...) { return R(); }
};

template <class T>
T SweepValue(bool null, const SweepContext &c) {
  if constexpr (std::is_pointer_v<T>) {
    using P = std::remove_cv_t<std::remove_pointer_t<T>>;
    if (null) return nullptr;
    if constexpr (std::is_function_v<P>) {
      return &SweepNoop<P>::fn;
    } else if constexpr (std::is_same_v<P, TwkSession>) {
      return c.session;
    } else if constexpr (std::is_same_v<P, FILE>) {
      return c.stream;
    } else if constexpr (std::is_same_v<P, TwkOopMap>) {
      return c.oopMap;
    } else if constexpr (std::is_same_v<P, void>) {
      return c.heapBlocks ? static_cast<T>(malloc(4096)) : static_cast<T>(SweepArena());
    } else {
      return static_cast<T>(SweepArena());
    }
  } else if constexpr (std::is_enum_v<T>) {
    return static_cast<T>(0);
  } else if constexpr (std::is_arithmetic_v<T>) {
    return static_cast<T>(c.integer);
  } else {
    return T{};
  }
}

template <class F>
struct SweepCall;

template <class R, class... A>
struct SweepCallOf {
  static constexpr bool kIsPointer[sizeof...(A) + 1] = {std::is_pointer_v<A>..., false};
  // The number of pointer parameters before parameter i.
  static constexpr int ordinal(size_t i) {
    int n = 0;
    for (size_t k = 0; k < i; k++) n += kIsPointer[k] ? 1 : 0;
    return n;
  }
  static constexpr int kPointers = ordinal(sizeof...(A));
  // A record with pointers of its own inside.
  static constexpr bool kTakesRecord = ((std::is_same_v<A, TwkStoreTravDoArgsSType *> ||
                                         std::is_same_v<A, TwkClampedTravArgsSType *>) ||
                                        ...);
  template <class Fn, size_t... I>
  static void run(Fn f, int nullAt, const SweepContext &c, std::index_sequence<I...>) {
    f(SweepValue<A>(kIsPointer[I] && ordinal(I) == nullAt, c)...);
  }
};

template <class R, class... A>
struct SweepCall<R (*)(A...)> : SweepCallOf<R, A...> {
  static void call(void *fn, int nullAt, const SweepContext &c) {
    SweepCallOf<R, A...>::run(reinterpret_cast<R (*)(A...)>(fn), nullAt, c,
                              std::index_sequence_for<A...>{});
  }
};

// A variadic export is called with its fixed parameters only.
template <class R, class... A>
struct SweepCall<R (*)(A..., ...)> : SweepCallOf<R, A...> {
  static void call(void *fn, int nullAt, const SweepContext &c) {
    SweepCallOf<R, A...>::run(reinterpret_cast<R (*)(A..., ...)>(fn), nullAt, c,
                              std::index_sequence_for<A...>{});
  }
};

struct SweepExport {
  const char *name;
  int pointers;
  void (*call)(void *fn, int nullAt, const SweepContext &c);
  // The integer parameters' value, where 8 makes no sense for the export.
  long long integer = 8;
  // Untyped pointers are blocks from the heap (the export frees or resizes
  // them).
  bool heapBlocks = false;
  // What call i makes NULL, where that is not parameter i (the sweep of the
  // pointers inside records).
  const char *(*nullName)(int nullAt) = nullptr;
  // A parameter is a record with pointers inside, which the records' sweep
  // NULLs in turn.
  bool takesRecord = false;
};

template <class F>
SweepExport SweepEntry(const char *name, long long integer = 8, bool heapBlocks = false) {
  SweepExport e{name, SweepCall<F>::kPointers, &SweepCall<F>::call, integer, heapBlocks};
  e.takesRecord = SweepCall<F>::kTakesRecord;
  return e;
}

#define TW_SWEEP(f) SweepEntry<decltype(&f)>(#f)
#define TW_SWEEP_INT(f, v) SweepEntry<decltype(&f)>(#f, v)
#define TW_SWEEP_HEAP(f) SweepEntry<decltype(&f)>(#f, 8, true)

#endif
