#!/bin/bash
# The self-test of the unity-build check (scripts/check-unity.sh, which runs
# it first): a scratch project whose layers are formed by the project's own
# cmake/TwLayer.cmake, each layer planted with a fault of one kind (a clash
# of each shape of file-local name that the reader reads, each shape of
# namespace-scope block it walks into, a using directive, a macro left
# defined, a source that does not compile alone), and a layer of
# look-alikes that the check must let pass.  The check under test (the
# argument; default scripts/check-unity.sh) is copied into the scratch
# project with its reader (check_unity.py beside it) and run there twice:
#   - as it is: it must fail, naming every planted fault, and say nothing of
#     the look-alikes, nor show a line of text that the reader did not read;
#   - with a reader that places nothing in any source
#     (TW_UNITY_CHECK_BLIND=1, as a reader lost in a changed libclang): it
#     must fail on the look-alikes, whose text shows names.
# Prints each case that the check missed, and ends with status 1 when one
# was.
set -euo pipefail
cd "$(dirname "$0")/.."
check=$(realpath "${1:-scripts/check-unity.sh}")
scratch=$(mktemp -d "${TMPDIR:-/tmp}/check-unity-selftest.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/scripts" "$scratch/cmake"
cp "$check" "$scratch/scripts/check-unity.sh"
cp "$(dirname "$check")/check_unity.py" "$scratch/scripts/"
cp cmake/TwLayer.cmake "$scratch/cmake/"

# plant LAYER FILE: the file's text from standard input.
plant() {
  mkdir -p "$scratch/$1"
  cat >"$scratch/$1/$2"
}
layers=(static_overload constants anonymous enumerator alias macro_made header_macro static_position
  extern_c parameter_type anonymous_union records function_template class_template alias_template
  namespace_alias using_declaration variable_template concept using_directive macro alone lookalike)
cat >"$scratch/CMakeLists.txt" <<EOF
cmake_minimum_required(VERSION 3.25)
project(unity_check_selftest LANGUAGES CXX)
set(CMAKE_CXX_STANDARD 20)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)
add_compile_options(-Wall -Wextra -Werror)
include(cmake/TwLayer.cmake)
foreach(layer ${layers[*]})
  add_subdirectory(\${layer})
endforeach()
EOF
for layer in "${layers[@]}"; do
  [ "$layer" = lookalike ] || echo "tw_layer($layer)" | plant "$layer" CMakeLists.txt
done

# The planted sources include small headers of their own, if any: the
# standard library's would cost the self-test seconds a source.
# The silent overload: static in another position, and a call that a
# batch would send to the other source's overload.
plant static_overload a.cpp <<'EOF'
[[maybe_unused]] static int pick(int v) { return v + 1; }
EOF
plant static_overload b.cpp <<'EOF'
static long pick(long v) { return v * 2; }
long PickTwice(long v) { return pick(v); }
EOF
# Namespace-scope constants, internal without a static.
plant constants a.cpp <<'EOF'
namespace tw_selftest {
constexpr int kLimit = 4;
int LimitA() { return kLimit; }
}  // namespace tw_selftest
EOF
plant constants b.cpp <<'EOF'
const long kLimit = 8;
long LimitB() { return kLimit; }
EOF
plant anonymous a.cpp <<'EOF'
namespace {
struct Slot {
  int v;
};
}  // namespace
int SlotA() { return Slot{3}.v; }
EOF
plant anonymous b.cpp <<'EOF'
namespace {
int Slot(int v) { return v; }
}  // namespace
int SlotB() { return Slot(2); }
EOF
plant enumerator a.cpp <<'EOF'
namespace {
enum Shade { kDark, kLight };
}  // namespace
int ShadeA() { return kLight; }
EOF
plant enumerator b.cpp <<'EOF'
static int kDark = 5;
int ShadeB() { return kDark++; }
EOF
plant alias a.cpp <<'EOF'
using Width = int;
Width WidthA() { return 1; }
EOF
plant alias b.cpp <<'EOF'
namespace {
typedef long Width;
}  // namespace
long WidthB() { return Width{2}; }
EOF
# A static that a macro writes: read where the macro is expanded.
plant macro_made a.cpp <<'EOF'
#define TW_SELFTEST_STATIC_ONE(name) \
  static int name() { return 1; }
TW_SELFTEST_STATIC_ONE(made)
#undef TW_SELFTEST_STATIC_ONE
int MadeA() { return made(); }
EOF
plant macro_made b.cpp <<'EOF'
namespace {
int made() { return 2; }
}  // namespace
int MadeB() { return made(); }
EOF
# A static, and its name, that a header's macro writes: read where the
# macro is expanded, not where it is spelled.
plant header_macro stamp.h <<'EOF'
#pragma once
#define TW_SELFTEST_STAMP_FUNCTION \
  static int stamp() { return 4; }
EOF
plant header_macro a.cpp <<'EOF'
#include "stamp.h"
TW_SELFTEST_STAMP_FUNCTION
int StampA() { return stamp(); }
EOF
plant header_macro b.cpp <<'EOF'
const int stamp = 1;
int StampB() { return stamp; }
EOF
# Statics behind another specifier: the text shows none in column 0.
plant static_position a.cpp <<'EOF'
inline static int tally() { return 1; }
int TallyA() { return tally(); }
EOF
plant static_position b.cpp <<'EOF'
int static tally = 2;
int TallyB() { return tally++; }
EOF
plant extern_c a.cpp <<'EOF'
extern "C" {
static int hook(void) { return 1; }
int HookA(void) { return hook(); }
}
EOF
plant extern_c b.cpp <<'EOF'
namespace {
int hook() { return 2; }
}  // namespace
int HookB() { return hook(); }
EOF
# Internal through a parameter of a file-local type, without a static.
plant parameter_type a.cpp <<'EOF'
namespace {
struct Key {
  int v;
};
}  // namespace
int Lookup(Key k) { return k.v; }
int LookupA() { return Lookup(Key{1}); }
EOF
plant parameter_type b.cpp <<'EOF'
static int Lookup(int v) { return v; }
int LookupB() { return Lookup(2); }
EOF
# The members of an anonymous union are names of its namespace.
plant anonymous_union a.cpp <<'EOF'
static union {
  int bits;
  float real;
};
int BitsA() { return bits + static_cast<int>(real); }
EOF
plant anonymous_union b.cpp <<'EOF'
namespace {
int bits = 3;
}  // namespace
int BitsB() { return bits; }
EOF
# A union, a class and an enumeration of an anonymous namespace.
plant records a.cpp <<'EOF'
namespace {
union Bits {
  int i;
  float f;
};
class Meter {
 public:
  int v = 1;
};
enum Tone { kLow = 2 };
}  // namespace
int RecordsA() { return Bits{3}.i + Meter{}.v + kLow; }
EOF
plant records b.cpp <<'EOF'
const int Bits = 1;
const int Meter = 2;
const int Tone = 3;
int RecordsB() { return Bits + Meter + Tone; }
EOF
plant function_template a.cpp <<'EOF'
template <typename T>
static T twice(T v) {
  return v + v;
}
int TwiceA() { return twice(2); }
EOF
plant function_template b.cpp <<'EOF'
namespace {
long twice(long v) { return v * 2; }
}  // namespace
long TwiceB() { return twice(2L); }
EOF
plant class_template a.cpp <<'EOF'
namespace {
template <typename T>
struct Box {
  T v;
};
}  // namespace
int BoxA() { return Box<int>{1}.v; }
EOF
plant class_template b.cpp <<'EOF'
const int Box = 1;
int BoxB() { return Box; }
EOF
plant alias_template a.cpp <<'EOF'
template <typename T>
using Ptr = T *;
bool PtrA(Ptr<int> p) { return p != nullptr; }
EOF
plant alias_template b.cpp <<'EOF'
const int Ptr = 1;
int PtrB() { return Ptr; }
EOF
plant namespace_alias a.cpp <<'EOF'
namespace tw_selftest_units {
inline int Two() { return 2; }
}  // namespace tw_selftest_units
namespace units = tw_selftest_units;
int TwoA() { return units::Two(); }
EOF
plant namespace_alias b.cpp <<'EOF'
const int units = 1;
int UnitsB() { return units; }
EOF
plant using_declaration three.h <<'EOF'
#pragma once
namespace tw_three {
inline int Three() { return 3; }
}  // namespace tw_three
EOF
plant using_declaration a.cpp <<'EOF'
#include "three.h"
using tw_three::Three;
int ThreeA() { return Three(); }
EOF
plant using_declaration b.cpp <<'EOF'
const int Three = 3;
int ThreeB() { return Three; }
EOF
# A variable template and a concept: libclang shows no linkage for them.
plant variable_template a.cpp <<'EOF'
template <typename T>
constexpr T kZero = T{};
int ZeroA() { return kZero<int>; }
EOF
plant variable_template b.cpp <<'EOF'
const long kZero = 0;
long ZeroB() { return kZero; }
EOF
plant concept a.cpp <<'EOF'
template <typename T>
concept Small = sizeof(T) < 4;
static_assert(Small<char>);
EOF
plant concept b.cpp <<'EOF'
const int Small = 1;
int SmallB() { return Small; }
EOF
plant using_directive units.h <<'EOF'
#pragma once
namespace tw_units {
inline int One() { return 1; }
}  // namespace tw_units
EOF
plant using_directive a.cpp <<'EOF'
#include "units.h"
using namespace tw_units;
int OneA() { return One(); }
EOF
plant using_directive b.cpp <<'EOF'
#include "units.h"
namespace tw_selftest {
using namespace tw_units;
int OneB() { return One(); }
}  // namespace tw_selftest
EOF
plant macro a.cpp <<'EOF'
#define TW_SELFTEST_TWICE(x) ((x) * 2)
int TwiceA() { return TW_SELFTEST_TWICE(3); }
EOF
# An include supplied by the source before it in the batch.
plant alone record.h <<'EOF'
#pragma once
struct Record {
  int id;
};
EOF
plant alone a.cpp <<'EOF'
#include "record.h"
int IdA(const Record &r) { return r.id; }
EOF
plant alone b.cpp <<'EOF'
int IdB(const Record &r) { return r.id; }
EOF
# The look-alikes: names that another layer's sources share, a name shared
# with a source compiled alone, a header's function and a header's class's
# member defined here, a header's alias declared again, specializations of
# a header's template for file-local types, static members of file-local
# classes defined outside them, a header's macro, macros #undef'd or left
# out by #if 0, a using directive inside a function: none of them a fault.
plant lookalike CMakeLists.txt <<'EOF'
tw_layer(lookalike)
tw_compile_alone(d.cpp)
EOF
plant lookalike lookalike.h <<'EOF'
#pragma once
#define TW_SELFTEST_HEADER_MACRO 1
int LookalikeTotal();
struct Counter {
  int Next();
  int n = 0;
};
template <typename T>
struct Traits {
  static constexpr int kSize = 0;
};
using Tally = int;
EOF
plant lookalike a.cpp <<'EOF'
#include "lookalike.h"

namespace {
int pick(int v) { return v + TW_SELFTEST_HEADER_MACRO; }
}  // namespace

static int shared(int v) { return v; }

int LookalikeTotal() { return pick(1) + shared(2); }

namespace {
struct KeyA {};
}  // namespace
template <>
struct Traits<KeyA> {
  static constexpr int kSize = 1;
};
using Tally = int;
Tally LookalikeSizeA() { return Traits<KeyA>::kSize; }

namespace {
struct PoolA {
  static int count;
};
}  // namespace
int PoolA::count = 1;
int LookalikePoolA() { return PoolA::count; }
EOF
plant lookalike b.cpp <<'EOF'
#include "lookalike.h"

#define TW_SELFTEST_SQUARE(x) ((x) * (x))
constexpr int kSquare = TW_SELFTEST_SQUARE(3);
#undef TW_SELFTEST_SQUARE
#if 0
#define TW_SELFTEST_NEVER 1
#endif

namespace tw_lookalike {
inline int Width() { return 2; }
}  // namespace tw_lookalike

int Counter::Next() {
  using namespace tw_lookalike;
  return n += kSquare + Width();
}

namespace {
struct KeyB {};
}  // namespace
template <>
struct Traits<KeyB> {
  static constexpr int kSize = 2;
};
using Tally = int;
Tally LookalikeSizeB() { return Traits<KeyB>::kSize; }

namespace {
struct PoolB {
  static int count;
};
}  // namespace
int PoolB::count = 2;
int LookalikePoolB() { return PoolB::count; }
EOF
plant lookalike d.cpp <<'EOF'
static int shared(int v) { return v * 3; }
int LookalikeD() { return shared(1); }
EOF

# case|pattern of a line the check must print (extended regex)
planted=(
  "static in another position, overloads|layer static_overload: file-local name 'pick' in"
  "namespace-scope constexpr and const|layer constants: file-local name 'kLimit' in"
  "anonymous namespace|layer anonymous: file-local name 'Slot' in"
  "unscoped enumerator and a static|layer enumerator: file-local name 'kDark' in"
  "aliases in the global and an anonymous namespace|layer alias: file-local name 'Width' in"
  "a static that a macro writes|layer macro_made: file-local name 'made' in"
  "a static that a header's macro writes|layer header_macro: file-local name 'stamp' in"
  "statics behind another specifier|layer static_position: file-local name 'tally' in"
  "a static in an extern \"C\" block|layer extern_c: file-local name 'hook' in"
  "internal through a parameter's type|layer parameter_type: file-local name 'Lookup' in"
  "an anonymous union's member|layer anonymous_union: file-local name 'bits' in"
  "a union of an anonymous namespace|layer records: file-local name 'Bits' in"
  "a class of an anonymous namespace|layer records: file-local name 'Meter' in"
  "an enumeration of an anonymous namespace|layer records: file-local name 'Tone' in"
  "a static function template|layer function_template: file-local name 'twice' in"
  "a class template of an anonymous namespace|layer class_template: file-local name 'Box' in"
  "an alias template|layer alias_template: file-local name 'Ptr' in"
  "a namespace alias|layer namespace_alias: file-local name 'units' in"
  "a using-declaration|layer using_declaration: file-local name 'Three' in"
  "a variable template|layer variable_template: file-local name 'kZero' in"
  "a concept|layer concept: file-local name 'Small' in"
  "using directive in the global namespace|using_directive/a\.cpp:2: a using directive at namespace"
  "using directive in a named namespace|using_directive/b\.cpp:3: a using directive at namespace"
  "macro left defined|macro/a\.cpp:1: macro 'TW_SELFTEST_TWICE' is still defined"
  "source that does not compile alone|alone/b\.cpp does not compile alone"
)
# What the text shows and a blind reader did not read.
blind=(
  "an anonymous namespace unread|lookalike/a\.cpp:3: the text shows an anonymous namespace"
  "a static unread|lookalike/a\.cpp:7: the text shows a static declaration"
  "a #define unread|lookalike/b\.cpp:3: the text shows a #define"
  "a using directive unread|using_directive/a\.cpp:2: the text shows a using directive"
)
missed=0
# expect OUTPUT CASE...: each case's pattern matches a line of OUTPUT.
expect() {
  local output=$1 case
  shift
  for case in "$@"; do
    if ! grep -Eq -- "${case#*|}" "$output"; then
      echo "check-unity self-test: missed: ${case%%|*}"
      missed=1
    fi
  done
}
# run OUTPUT VARIABLE=VALUE...: the copied check, which must fail.  Its tree
# is the scratch project's own: a TW_UNITY_CHECK_DIR given to the real check
# names the real check's tree, which a configure of the scratch project
# would take over.
run() {
  local output=$1
  shift
  if env TW_UNITY_CHECK_SELFTEST=0 TW_UNITY_CHECK_DIR="$scratch/build-unity-check" "$@" \
    "$scratch/scripts/check-unity.sh" >"$output" 2>&1; then
    echo "check-unity self-test: the check passed the planted faults ($*)"
    missed=1
  fi
}
run "$scratch/planted.out" TW_UNITY_CHECK_BLIND=0
expect "$scratch/planted.out" "${planted[@]}"
if grep -E -- "lookalike/|layer lookalike:" "$scratch/planted.out"; then
  echo "check-unity self-test: the lines above blame a look-alike"
  missed=1
fi
# A reader that reads every planted shape leaves no line of them to the text.
if grep -E -- ": the text shows " "$scratch/planted.out"; then
  echo "check-unity self-test: the reader did not read the lines above"
  missed=1
fi
run "$scratch/blind.out" TW_UNITY_CHECK_BLIND=1
expect "$scratch/blind.out" "${blind[@]}"
if grep -E -- "lookalike/b\.cpp:7:" "$scratch/blind.out"; then
  echo "check-unity self-test: the line above blames a #define that #if 0 left out"
  missed=1
fi
if [ "$missed" != 0 ]; then
  for output in planted blind; do
    echo "check-unity self-test: the check's output ($output):"
    cat "$scratch/$output.out"
  done
  echo "check-unity self-test: FAILED: $check misses what it is for"
  exit 1
fi
echo "check-unity self-test: ${#planted[@]} planted faults caught, and ${#blind[@]} lines a blind" \
  "reader did not read"
