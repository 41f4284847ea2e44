# Build options shared by every layer.
option(TW_WERROR "Treat compiler warnings as errors" OFF)
option(TW_BUILD_TESTS "Build the test suite" ON)
option(TW_BUILD_PEER "Build the stand-in peer" ON)
option(TW_BUILD_BENCH "Build the benchmarks" ON)
option(TW_FUZZ "Build the libFuzzer targets too (needs clang and TW_SANITIZE=asan)" OFF)
option(TW_DEBUG_INFO "Keep debug information in optimised builds" ON)
set(TW_SANITIZE "" CACHE STRING "Sanitizers to build with: empty, address+undefined ('asan') or thread ('tsan')")

# Texts are cut to their buffers on purpose throughout (bounded, always
# terminated), so snprintf truncation is not a warning here.
add_compile_options(-Wall -Wextra -Wno-unused-parameter)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  add_compile_options(-Wno-format-truncation)
endif()
if(TW_WERROR)
  add_compile_options(-Werror)
endif()

if(TW_SANITIZE STREQUAL "asan")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
  # clang links a C program without the C++ half of the sanitizer runtime,
  # which the client libraries' checks of C++ types need.  The interface's
  # records end in a short array that begins their variable part (a
  # traversal buffer's body[8]): clang 14 checks such an array as fixed,
  # where g++ takes it as flexible; AddressSanitizer still catches any access
  # past the allocation.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    add_compile_options(-fno-sanitize=array-bounds)
    add_link_options($<$<LINK_LANGUAGE:C>:-fsanitize-link-c++-runtime>
                     $<$<LINK_LANGUAGE:C>:-lstdc++>)
  endif()
  add_compile_definitions(TW_SANITIZED=1)
elseif(TW_SANITIZE STREQUAL "tsan")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
  add_compile_definitions(TW_SANITIZED=1)
elseif(NOT TW_SANITIZE STREQUAL "")
  message(FATAL_ERROR "TW_SANITIZE must be empty, asan or tsan")
endif()

# The fuzz targets are built in the AddressSanitizer tree, beside its tests:
# every layer is instrumented for coverage (whose hooks the sanitizer runtime
# answers with nothing in the test programs) and the fuzz targets add the
# driver.
if(TW_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "TW_FUZZ needs clang (CC=clang CXX=clang++)")
  endif()
  if(NOT TW_SANITIZE STREQUAL "asan")
    message(FATAL_ERROR "TW_FUZZ builds in the sanitizer tree: set TW_SANITIZE=asan too")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# Programs and libraries are linked with lld where the compiler can use it:
# it links the test programs (AddressSanitizer's above all) about three
# times faster than the default linker.  The export lists, run paths and
# hardening of what it links are those of the default linker's (the tests
# of the installed tree and of the libraries' exports check them).
option(TW_LLD "Link with lld where it is installed" ON)
if(TW_LLD)
  include(CheckLinkerFlag)
  check_linker_flag(CXX -fuse-ld=lld TW_HAVE_LLD)
  if(TW_HAVE_LLD)
    add_link_options(-fuse-ld=lld)
  endif()
endif()

# CI's plain tree is built without debug information: most of its build time
# goes to the test programs, and their debug information is never read.  CI's
# sanitizer trees (Debug) keep the line tables only: a report still names the
# file and line of every frame, and compiling and linking take less.
if(NOT TW_DEBUG_INFO)
  foreach(lang C CXX)
    string(REGEX REPLACE "(^| )-g( |$)" " " CMAKE_${lang}_FLAGS_RELWITHDEBINFO
           "${CMAKE_${lang}_FLAGS_RELWITHDEBINFO}")
    if(CMAKE_${lang}_COMPILER_ID STREQUAL "Clang")
      set(tw_line_tables -gline-tables-only)
    else()
      set(tw_line_tables -g1)
    endif()
    string(REGEX REPLACE "(^| )-g( |$)" " ${tw_line_tables} " CMAKE_${lang}_FLAGS_DEBUG
           "${CMAKE_${lang}_FLAGS_DEBUG}")
  endforeach()
endif()

# The x86 build (TW_BITS 32): file offsets are 64-bit in every layer, as in the
# x86-64 build (open, lseek, stat, fseeko and readdir become their 64-bit
# forms; no interface of the i386 libraries linked here takes an off_t).
# Times are not switched project-wide: the i386 OpenSSL and Kerberos take a
# 32-bit time_t, so only the files that turn 64-bit seconds into calendar
# times and read the clock, and pass no time_t on, use 64-bit times
# (cmake/TwX86.cmake).
if(TW_BITS EQUAL 32)
  add_compile_definitions(_FILE_OFFSET_BITS=64)
endif()
