# What the x86 build (TW_BITS 32) changes in single files of the layers, kept
# here so that the layers' own CMake files stay the same for both builds.
if(NOT TW_BITS EQUAL 32)
  return()
endif()

# The test programs list their cases when CTest runs, not when they are
# linked: a kernel without IA-32 emulation can build this tree but cannot run
# an i386 program, and the build must not depend on running one.
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)

# 64-bit time_t for the files that read the clock and turn seconds into
# calendar times.  Their interfaces take and give int64_t seconds and struct
# tm, never a time_t, so they mix with the rest of the tree (and with the
# i386 OpenSSL and Kerberos, whose time_t stays 32-bit).
set(tw_time64_sources
  host/host_time.cpp
  host/host_time_format.cpp
  host/version_banner_host.cpp
  cli/vt_error_log.cpp)
foreach(src ${tw_time64_sources})
  get_filename_component(dir ${src} DIRECTORY)
  if(EXISTS ${CMAKE_SOURCE_DIR}/${src})
    set_property(SOURCE ${CMAKE_SOURCE_DIR}/${src} DIRECTORY ${dir} APPEND PROPERTY COMPILE_DEFINITIONS _TIME_BITS=64)
  endif()
endforeach()
