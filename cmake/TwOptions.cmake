# Build options shared by every layer.
option(TW_WERROR "Treat compiler warnings as errors" OFF)
option(TW_BUILD_TESTS "Build the test suite" ON)
option(TW_BUILD_PEER "Build the stand-in peer" ON)
option(TW_BUILD_BENCH "Build the benchmarks" ON)
option(TW_FUZZ "Build the libFuzzer targets (needs clang)" OFF)
set(TW_SANITIZE "" CACHE STRING "Sanitizers to build with: empty, address+undefined ('asan') or thread ('tsan')")

# Texts are cut to their buffers on purpose throughout (bounded, always
# terminated), so snprintf truncation is not a warning here.
add_compile_options(-Wall -Wextra -Wno-unused-parameter -Wno-format-truncation)
if(TW_WERROR)
  add_compile_options(-Werror)
endif()

if(TW_SANITIZE STREQUAL "asan")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
  add_compile_definitions(TW_SANITIZED=1)
elseif(TW_SANITIZE STREQUAL "tsan")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
  add_compile_definitions(TW_SANITIZED=1)
elseif(NOT TW_SANITIZE STREQUAL "")
  message(FATAL_ERROR "TW_SANITIZE must be empty, asan or tsan")
endif()

if(TW_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "TW_FUZZ needs clang")
  endif()
  # Every library is instrumented for coverage; the fuzz targets add the driver.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
  add_compile_definitions(TW_SANITIZED=1 TW_FUZZING=1)
  set(TW_BUILD_TESTS OFF)
  set(TW_BUILD_BENCH OFF)
endif()
