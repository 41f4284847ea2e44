# A tree configured, built and configured again has nothing to build: the
# second configure must give every command the first gave (scripts/test.sh
# after scripts/demo.sh builds nothing).  The packages that
# cmake/TwPackages.cmake requires are where a second configure once moved a
# flag; packages_probe/ links them all, so that a package added there is
# checked too.  The scratch tree lies outside the build tree, whose linked
# files another test reads while this one links.
#   -DSOURCE_DIR=<source tree> -DMAKE_PROGRAM=<ninja> -DC_COMPILER=<cc>
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND mktemp -d -t tw-configure-twice.XXXXXX
  OUTPUT_VARIABLE scratch OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)

# Runs a step in the scratch tree; a failure ends the test with its output.
function(configure_twice_step name)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT status EQUAL 0)
    file(REMOVE_RECURSE ${scratch})
    message(FATAL_ERROR "${name} failed (${status}):\n${out}")
  endif()
  set(step_output "${out}" PARENT_SCOPE)
endfunction()

set(configure ${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/install/packages_probe -B ${scratch}
    -G Ninja -DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM} -DCMAKE_C_COMPILER=${C_COMPILER}
    -DTW_SOURCE_DIR=${SOURCE_DIR})
configure_twice_step("The first configure" ${configure})
configure_twice_step("The build" ${CMAKE_COMMAND} --build ${scratch})
configure_twice_step("The second configure" ${configure})
configure_twice_step("ninja -n" ${MAKE_PROGRAM} -C ${scratch} -n -d explain)
file(REMOVE_RECURSE ${scratch})
if(NOT step_output MATCHES "ninja: no work to do")
  message(FATAL_ERROR "After the second configure, ninja would build again:\n${step_output}")
endif()
