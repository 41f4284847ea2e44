# Installs the build tree into a scratch prefix, then builds the C program in
# app/ against it: both programs through the CMake package, the classic one
# through pkg-config too, and runs them.  The installed vantor must run
# without LD_LIBRARY_PATH and show help from its installed help file; the
# classic interface's one header must include every other one.  Any failure
# stops with the step's output.
#   -DBUILD_DIR=<tree> -DWORK=<scratch> -DAPP_DIR=<app sources> -DC_COMPILER=<cc>
#   -DSOURCE_DIR=<source tree>
#   -DTOOLCHAIN=<file> -DC_FLAGS=<flags>: the tree's own (the x86 build's -m32)
#   -DREADELF=<readelf>
include(${CMAKE_CURRENT_LIST_DIR}/elf_checks.cmake)
function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${what} failed (${rc}):\n${out}")
  endif()
  set(run_output "${out}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE ${WORK})
set(prefix ${WORK}/prefix)
run("install" ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

# The installed libraries carry no run path of the build tree (installing
# rewrites it) nor any other.
file(GLOB installed_libs ${prefix}/lib/libtwk*.so)
if(NOT installed_libs)
  message(FATAL_ERROR "no client library installed in ${prefix}/lib")
endif()
set(problems)
foreach(lib IN LISTS installed_libs)
  tw_check_run_path(${lib})
endforeach()
tw_report_problems("Installed libraries")

file(GLOB ssl_link ${prefix}/lib/libssl-*.so)
if(NOT ssl_link OR NOT EXISTS "${ssl_link}")
  message(FATAL_ERROR "no working TLS link beside the installed libraries")
endif()

# The one header of the classic interface includes every header of it.
file(READ ${prefix}/include/tarnwell/twk_classic.h classic)
file(GLOB rpc_headers RELATIVE ${SOURCE_DIR}/rpc/include ${SOURCE_DIR}/rpc/include/twk_*.h)
list(REMOVE_ITEM rpc_headers twk_classic.h)
foreach(h ${rpc_headers})
  if(NOT classic MATCHES "#include \"${h}\"")
    message(FATAL_ERROR "twk_classic.h does not include ${h}")
  endif()
endforeach()

# The documentation.
foreach(doc README.md cli/README.md rpc/README.md)
  if(NOT EXISTS ${prefix}/share/doc/tarnwell/${doc})
    message(FATAL_ERROR "${doc} is not installed")
  endif()
endforeach()

# vantor finds its libraries through its run path and its help file through
# the TARNWELL it derives from its own place (prefix/bin beside prefix/sys).
if(EXISTS ${BUILD_DIR}/bin/vantor)
  file(WRITE ${WORK}/help.vtr "HELP\n\nHELP RUN\n\nERRORCOUNT\n")
  execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=TARNWELL --unset=LD_LIBRARY_PATH
                          --unset=TARNWELL_LIB HOME=${WORK} ${prefix}/bin/vantor -q
                  INPUT_FILE ${WORK}/help.vtr WORKING_DIRECTORY ${WORK}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT out MATCHES "Help is available for:\nABORT "
     OR NOT out MATCHES "Executes the Smalltalk statements on the following lines"
     OR NOT out MATCHES "ERRORCOUNT\n0\n")
    message(FATAL_ERROR "the installed vantor (status ${rc}) showed no help:\n${out}")
  endif()
endif()

# The CMake package.
set(app_args)
if(TOOLCHAIN)
  list(APPEND app_args -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN})
endif()
run("configure with the package" ${CMAKE_COMMAND} -S ${APP_DIR} -B ${WORK}/app
    -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_PREFIX_PATH=${prefix}
    ${app_args})
run("build with the package" ${CMAKE_COMMAND} --build ${WORK}/app)
run("program built with the package" ${WORK}/app/use_twkrpc)
if(NOT run_output MATCHES "^error 4100: ")
  message(FATAL_ERROR "unexpected output: ${run_output}")
endif()
run("thread-safe program built with the package" ${WORK}/app/use_twkts)
if(NOT run_output MATCHES "^error 4100")
  message(FATAL_ERROR "unexpected output: ${run_output}")
endif()

# pkg-config.
set(ENV{PKG_CONFIG_PATH} ${prefix}/lib/pkgconfig)
# Its places go into users' run paths and compile lines as they are
# answered: the plain absolute ones, with no detour through pkgconfig/../..
foreach(pc twkrpc twkts)
  foreach(place "libdir=${prefix}/lib" "includedir=${prefix}/include/tarnwell")
    string(REPLACE "=" ";" place "${place}")
    list(GET place 0 variable)
    list(GET place 1 expected)
    run("pkg-config --variable=${variable} ${pc}" pkg-config --variable=${variable} ${pc})
    string(STRIP "${run_output}" answer)
    if(NOT answer STREQUAL expected)
      message(FATAL_ERROR "pkg-config --variable=${variable} ${pc} answered \"${answer}\", "
                          "not \"${expected}\"")
    endif()
  endforeach()
endforeach()
run("pkg-config" pkg-config --cflags --libs twkrpc)
separate_arguments(flags UNIX_COMMAND "${run_output}")
separate_arguments(c_flags UNIX_COMMAND "${C_FLAGS}")
run("build with pkg-config" ${C_COMPILER} ${c_flags} ${APP_DIR}/use_twkrpc.c ${flags}
    -o ${WORK}/use_twkrpc_pc)
run("program built with pkg-config"
    ${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${prefix}/lib ${WORK}/use_twkrpc_pc)
if(NOT run_output MATCHES "^error 4100: ")
  message(FATAL_ERROR "unexpected output: ${run_output}")
endif()
message(STATUS "installed tree works: ${run_output}")
