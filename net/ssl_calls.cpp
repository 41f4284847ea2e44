// The wrappers of the OpenSSL functions that the system calls: a call through
// the bound slot, with a numbered trace entry while call tracing is on.
//
// OpenSSL's headers are included for their types only; the static_asserts
// below check our function-pointer types against OpenSSL's declarations
// without referring to a symbol of the library (nothing here is linked).
#define OPENSSL_SUPPRESS_DEPRECATED 1

#include <type_traits>

#include "ssl_library.h"

namespace {

#define TW_SSL_CHECK_TYPE(ret, name, params, args)               \
  static_assert(std::is_same_v<SslFn_##name, decltype(&::name)>, \
                "the function-pointer type of " #name " differs from OpenSSL's");
TW_SSL_FUNCTIONS(TW_SSL_CHECK_TYPE)
TW_SSL_CHECK_TYPE(int, SSL_CTX_set_srp_username, , )
TW_SSL_CHECK_TYPE(int, SSL_CTX_set_srp_password, , )

// How an argument or result is traced, by its type: const char * as a text,
// any other pointer (including char *, which may hold key text or an output
// buffer) as a pointer, 32-bit numbers as "%d", wider ones by signedness.
template <typename T>
SslLibrary::TraceArg traceArgOf(T v) {
  SslLibrary::TraceArg a;
  if constexpr (std::is_same_v<T, const char *>) {
    a.kind = SslLibrary::TraceArg::kText;
    a.s = v;
  } else if constexpr (std::is_pointer_v<T>) {
    a.kind = SslLibrary::TraceArg::kPtr;
    a.p = reinterpret_cast<const void *>(v);
  } else if constexpr (sizeof(T) <= 4) {
    a.kind = SslLibrary::TraceArg::kInt;
    a.i = static_cast<int32_t>(v);
  } else if constexpr (std::is_unsigned_v<T>) {
    a.kind = SslLibrary::TraceArg::kU64;
    a.u = static_cast<uint64_t>(v);
  } else {
    a.kind = SslLibrary::TraceArg::kI64;
    a.l = static_cast<int64_t>(v);
  }
  return a;
}

// Results: texts for char * and const char *, otherwise as arguments.
template <typename T>
SslLibrary::TraceArg traceResultOf(T v) {
  if constexpr (std::is_same_v<T, char *>) {
    return traceArgOf<const char *>(v);
  } else {
    return traceArgOf<T>(v);
  }
}

SslLibrary::TraceArg textArg(const char *s) {
  return traceArgOf<const char *>(s);
}

SslLibrary::TraceArg redactedArg() {
  SslLibrary::TraceArg a;
  a.kind = SslLibrary::TraceArg::kRedacted;
  a.s = nullptr;
  return a;
}

}  // namespace

template <typename Fn, typename... A>
auto SslLibrary::invokeWith(uint32_t index, std::initializer_list<TraceArg> traced, A... a) {
  Fn f = reinterpret_cast<Fn>(slots_[index]);
  using R = decltype(f(a...));
  if (!callTracing_) return f(a...);
  const uint32_t n = traceCall(index, traced);
  if constexpr (std::is_void_v<R>) {
    f(a...);
    traceNothing(n);
  } else {
    R r = f(a...);
    traceResult(n, traceResultOf<R>(r));
    return r;
  }
}

template <typename Fn, typename... A>
auto SslLibrary::invoke(uint32_t index, A... a) {
  return invokeWith<Fn>(index, {traceArgOf<A>(a)...}, a...);
}

#define TW_SSL_UNPAREN(...) __VA_ARGS__
#define TW_SSL_WRAPPER_DEF(ret, name, params, args)             \
  ret SslLibrary::name params {                                 \
    return invoke<SslFn_##name>(SSLFN_##name TW_SSL_ARGS args); \
  }
#define TW_SSL_ARGS(...) __VA_OPT__(, ) __VA_ARGS__
TW_SSL_FUNCTIONS(TW_SSL_WRAPPER_DEF)

int SslLibrary::SSL_CTX_set_srp_username(SSL_CTX *ctx, char *name) {
  return invokeWith<SslFn_SSL_CTX_set_srp_username>(SSLFN_SSL_CTX_set_srp_username,
                                                    {traceArgOf(ctx), textArg(name)}, ctx, name);
}

int SslLibrary::SSL_CTX_set_srp_password(SSL_CTX *ctx, char *password) {
  return invokeWith<SslFn_SSL_CTX_set_srp_password>(
      SSLFN_SSL_CTX_set_srp_password, {traceArgOf(ctx), redactedArg()}, ctx, password);
}
