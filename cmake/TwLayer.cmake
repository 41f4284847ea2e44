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
endfunction()

# Adds a folder only once it holds a CMakeLists.txt, so that layers can be
# brought in one at a time.
macro(tw_optional_subdirectory dir)
  if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
    add_subdirectory(${dir})
  endif()
endmacro()

# Test executable of one layer: every *_test.cpp (and *_test.c) in the folder.
function(tw_layer_tests layer)
  cmake_parse_arguments(T "" "" "LIBS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp
       ${CMAKE_CURRENT_SOURCE_DIR}/*_test.c ${CMAKE_CURRENT_SOURCE_DIR}/support/*.cpp)
  if(NOT srcs)
    return()
  endif()
  add_executable(${layer}_tests ${srcs})
  target_link_libraries(${layer}_tests PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
  target_include_directories(${layer}_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests)
  if(TW_TESTS_PCH)
    target_precompile_headers(${layer}_tests PRIVATE ${TW_TESTS_PCH})
  endif()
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
