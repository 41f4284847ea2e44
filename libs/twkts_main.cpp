// Placeholder translation unit of libtwkts: the library's exports live in the
// layers it links.  A shared library needs at least one source of its own.
namespace {
[[maybe_unused]] constexpr int kTwkTsUnit = 0;
}
