# A layer is a folder of sources compiled into one position-independent static
# library.  Its sources are found by glob, so adding a file to a layer needs no
# edit here; re-run the configure step (the glob is CONFIGURE_DEPENDS).
function(tw_layer name)
  cmake_parse_arguments(L "" "" "DEPS;PRIVATE_DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  if(NOT srcs)
    # A layer whose first sources are still being written: headers only.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR}/include)
    target_link_libraries(${name} INTERFACE ${L_DEPS})
    return()
  endif()
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
  target_link_libraries(${name} PUBLIC ${L_DEPS} PRIVATE ${L_PRIVATE_DEPS})
  set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  tw_unity(${name} ${TW_UNITY_BATCH})
endfunction()

# The layers are compiled as unity builds too: TW_UNITY_BATCH sources of a
# layer go into one compile (0: each source alone), which pays for the
# headers they share once.  Sources of one layer thereby see each other's
# file-local names and macros: a source that shares a file-local name with
# another of its layer, or defines a macro that its headers must see, is
# compiled alone (tw_compile_alone, in its layer's CMakeLists.txt, with the
# name it shares).  A clash left unlisted shows as a compile error, or as
# another file's overload picked silently, and only once the two sources
# share a batch: give a new source's helpers names of their own, or list it.
# A batched source #undefs its own macros at its end and has no using
# directive at namespace scope: either would reach every later source of its
# batch.  scripts/check-unity.sh (a phase of CI) fails on a file-local name
# that two batched sources of a layer share, on a macro or using directive
# that a batched source leaves to the sources after it, and on a batched
# source that does not compile alone.  Unity builds of the layers stay:
# built file by file, the plain tree's layers took about four times as long
# on two cores.
set(TW_UNITY_BATCH 16 CACHE STRING
    "Sources of a layer compiled together in one unity-build compile (0: no unity build)")
# Makes target a unity build of batch sources a compile (0: none).
function(tw_unity target batch)
  if(NOT batch EQUAL 0)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${batch})
  endif()
endfunction()

# Sources of the current folder's layer compiled alone (above).
function(tw_compile_alone)
  foreach(src ${ARGN})
    set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/${src} PROPERTIES
                                SKIP_UNITY_BUILD_INCLUSION ON)
  endforeach()
endfunction()

# Adds a folder only once it holds a CMakeLists.txt, so that layers can be
# brought in one at a time.
macro(tw_optional_subdirectory dir)
  if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
    add_subdirectory(${dir})
  endif()
endmacro()

# The ThreadSanitizer tree runs only the tests that run the client's code on
# more than one thread: a race needs two threads, and the plain and
# AddressSanitizer trees run every test already.  The thread-safe library's
# and the transport's tests run there whole (threads, breaks, locks, waits and
# closes among threads are what they are about, and their new tests land
# there); of the other layers, the test files that start a thread of their
# own, or the keyboard-interrupt thread (a SIGINT, HostEnableKbInt), which
# the scan below finds by their text.  A test that runs the stand-in peer on
# a thread beside one client thread is not among them: the peer shares no
# state with the client.  The support files are always kept.
set(TW_TSAN_WHOLE_LAYERS threadsafe transport)
set(TW_TSAN_THREADS_REGEX "std::thread|std::jthread|std::async|pthread_create|EnableKbInt|SIGINT")
function(tw_tsan_test_sources layer out)
  if(layer IN_LIST TW_TSAN_WHOLE_LAYERS)
    set(${out} ${ARGN} PARENT_SCOPE)
    return()
  endif()
  set(kept)
  set(tests 0)
  foreach(src ${ARGN})
    if(src MATCHES "/support/")
      list(APPEND kept ${src})
      continue()
    endif()
    file(STRINGS ${src} hits REGEX "${TW_TSAN_THREADS_REGEX}")
    if(hits)
      list(APPEND kept ${src})
      math(EXPR tests "${tests} + 1")
    endif()
  endforeach()
  if(tests EQUAL 0)
    set(kept)
  endif()
  set(${out} ${kept} PARENT_SCOPE)
endfunction()

# The test programs are compiled as unity builds: GoogleTest's header and the
# layer's headers are most of each test file's compile time, and a batch of
# test files pays for them once.  TW_TESTS_UNITY_BATCH files go into one
# compile (0: each file alone).  The C files are left alone: each checks
# that the public headers compile as C by themselves, with nothing included
# before them.  (The layers have their own batches, TW_UNITY_BATCH above; the
# tools keep one object per source.)  A test file's own names therefore sit
# in a namespace named after the file (namespace nb_calls_test { ... } around
# its helpers and its TESTs), so that they cannot meet another file's: a
# clash would show as an error, or as another file's overload picked
# silently.  What several files share lives once in a support folder
# (tests/common, the layer's support/).  #undef a file's own macros at its
# end.  g++ takes every file after the first of a batch for a header, and
# warns (-Wsubobject-linkage, an error here) of a test class deriving from a
# fixture in an anonymous namespace when the TEST_F is outside it: the named
# namespace around both avoids that.
set(TW_TESTS_UNITY_BATCH 16 CACHE STRING
    "Test files compiled together in one unity-build compile (0: no unity build)")
function(tw_test_unity target)
  if(TW_TESTS_UNITY_BATCH EQUAL 0)
    return()
  endif()
  tw_unity(${target} ${TW_TESTS_UNITY_BATCH})
  get_target_property(srcs ${target} SOURCES)
  foreach(src ${srcs})
    if(src MATCHES "\\.c$")
      set_source_files_properties(${src} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
endfunction()

# A test program: a unity build (above), linked as a position-dependent
# executable outside the ThreadSanitizer tree.  ctest starts the program
# afresh for every test, and a position-independent one is relocated by the
# dynamic linker first: a quarter of the start of a sanitizer tree's test
# program, 0.3 s of it under emulation.  The libraries, vantor and the tools
# stay position-independent.
function(tw_test_program target)
  tw_test_unity(${target})
  if(NOT TW_SANITIZE STREQUAL "tsan")
    set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
    target_link_options(${target} PRIVATE -no-pie)
  endif()
endfunction()

# Test executable of one layer: every *_test.cpp (and *_test.c) in the folder.
function(tw_layer_tests layer)
  cmake_parse_arguments(T "" "" "LIBS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp
       ${CMAKE_CURRENT_SOURCE_DIR}/*_test.c ${CMAKE_CURRENT_SOURCE_DIR}/support/*.cpp)
  if(TW_SANITIZE STREQUAL "tsan")
    tw_tsan_test_sources(${layer} srcs ${srcs})
  endif()
  if(NOT srcs)
    return()
  endif()
  add_executable(${layer}_tests ${srcs})
  target_link_libraries(${layer}_tests PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
  target_include_directories(${layer}_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests)
  tw_test_program(${layer}_tests)
  gtest_discover_tests(${layer}_tests
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 300 ENVIRONMENT "TARNWELL_LIB=${TW_LIB_DIR}")
endfunction()

# Sets out to those of the named targets that exist: layers are brought in
# one at a time, and programs link every one there is.
function(tw_present_targets out)
  set(present)
  foreach(t ${ARGN})
    if(TARGET ${t})
      list(APPEND present ${t})
    endif()
  endforeach()
  set(${out} ${present} PARENT_SCOPE)
endfunction()
