# Reads the ELF headers of everything the build tree linked: no run path may
# let the loader look in the current directory, a relative folder or a folder
# of the build machine, and the libraries and programs that are shipped are
# hardened (immediate binding, RELRO, stack protector; fortified calls in an
# optimised tree).  Test programs find build/lib through $ORIGIN as the
# shipped program does, so that they run the same from ctest and by hand.
#   -DBUILD_DIR=<tree> -DREADELF=<readelf> -DFORTIFIED=ON|OFF
#   -DLIBRARIES=<lib,...> -DPROGRAMS=<program,...>: the shipped ones
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/elf_checks.cmake)
string(REPLACE "," ";" LIBRARIES "${LIBRARIES}")
string(REPLACE "," ";" PROGRAMS "${PROGRAMS}")

set(problems)
foreach(file IN LISTS LIBRARIES)
  tw_check_hardened(${file} ${FORTIFIED})
endforeach()
# The program only hands its command line to the library: it has a stack
# buffer to protect, but no call the fortified headers would change.
foreach(file IN LISTS PROGRAMS)
  tw_check_hardened(${file} OFF)
endforeach()

# Every linked object in the tree: programs and shared libraries (static
# archives and object files carry no run path), outside CMake's own folders
# and the applications that the installed-tree and README tests build against
# their scratch prefixes (an application's run path is its own business).
file(GLOB_RECURSE candidates LIST_DIRECTORIES false ${BUILD_DIR}/*)
set(checked 0)
foreach(file IN LISTS candidates)
  string(FIND "${file}" "${BUILD_DIR}/tests/install/work/" inWork)
  string(FIND "${file}" "${BUILD_DIR}/tests/install/readme/" inReadme)
  if(file MATCHES "/CMakeFiles/|\\.(o|a|gcda|gcno)$" OR IS_SYMLINK ${file} OR inWork EQUAL 0
     OR inReadme EQUAL 0)
    continue()
  endif()
  file(READ ${file} magic LIMIT 4 HEX)
  if(magic STREQUAL "7f454c46")
    tw_check_run_path(${file})
    math(EXPR checked "${checked} + 1")
  endif()
endforeach()
foreach(file IN LISTS LIBRARIES PROGRAMS)
  if(NOT file IN_LIST candidates)
    list(APPEND problems "${file}: not found in ${BUILD_DIR}")
  endif()
endforeach()
tw_report_problems("Built libraries and programs")
message(STATUS "${checked} linked objects checked")
