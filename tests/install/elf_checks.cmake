# Checks of a built library or program, read from its ELF headers with readelf
# (READELF).  Each function adds what it finds wrong to the list `problems` in
# the caller's scope.

function(tw_readelf out)
  execute_process(COMMAND ${READELF} -W ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE text
                  ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "readelf ${ARGN} failed (${rc}): ${err}")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# The run path may only name folders relative to the object's own ($ORIGIN):
# an empty element is the current directory, a relative one is relative to
# it, and an absolute one names a folder of the machine that built it.
function(tw_check_run_path file)
  tw_readelf(dynamic -d ${file})
  string(REGEX MATCHALL "Library (rpath|runpath): \\[[^]\n]*\\]" entries "${dynamic}")
  foreach(entry IN LISTS entries)
    string(REGEX REPLACE "^Library [a-z]+: \\[(.*)\\]$" "\\1" path "${entry}")
    # Split by hand: CMake's lists would hide an empty element.
    set(rest "${path}:")
    while(NOT rest STREQUAL "")
      string(FIND "${rest}" ":" colon)
      string(SUBSTRING "${rest}" 0 ${colon} element)
      math(EXPR next "${colon} + 1")
      string(SUBSTRING "${rest}" ${next} -1 rest)
      if(NOT element MATCHES "^(\\$ORIGIN|\\$\\{ORIGIN\\})(/|$)")
        list(APPEND problems "${file}: run path element '${element}' (in '${path}')")
      endif()
    endwhile()
  endforeach()
  set(problems "${problems}" PARENT_SCOPE)
endfunction()

# Full RELRO with immediate binding, and the stack protector.  FORTIFIED: the
# object must call fortified C library functions (__*_chk) too.
function(tw_check_hardened file fortified)
  tw_readelf(dynamic -d ${file})
  if(NOT dynamic MATCHES "\\(FLAGS\\)[^\n]*BIND_NOW" AND NOT dynamic MATCHES "\\(FLAGS_1\\)[^\n]*NOW")
    list(APPEND problems "${file}: not bound immediately (no BIND_NOW)")
  endif()
  tw_readelf(segments -l ${file})
  if(NOT segments MATCHES "GNU_RELRO")
    list(APPEND problems "${file}: no RELRO segment")
  endif()
  tw_readelf(symbols --dyn-syms ${file})
  if(NOT symbols MATCHES "UND __stack_chk_fail")
    list(APPEND problems "${file}: no stack protector (__stack_chk_fail not imported)")
  endif()
  if(fortified AND NOT symbols MATCHES "UND __[a-z0-9_]+_chk[@ \n]")
    list(APPEND problems "${file}: no fortified calls (no __*_chk imported)")
  endif()
  set(problems "${problems}" PARENT_SCOPE)
endfunction()

function(tw_report_problems what)
  if(problems)
    list(JOIN problems "\n  " text)
    message(FATAL_ERROR "${what}:\n  ${text}")
  endif()
endfunction()
