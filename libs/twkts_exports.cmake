# The version script of libtwkts, made from its public headers (twk_ts.h and
# the host services and UTF-8 functions it shares with libtwkrpc): every function
# declared there with TWK_EXPORT is global, everything else local.  The
# header is the one list; a declaration keeps its name on the TWK_EXPORT line.
# The member functions of the exported records (declared in the record
# headers that twk_ts.h includes) are exported as in libtwkrpc.
function(tw_twkts_export_map out)
  set(names)
  foreach(header ${ARGN})
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${header})
    file(STRINGS ${header} lines REGEX "^TWK_EXPORT ")
    foreach(line ${lines})
      if(line MATCHES "([A-Za-z_][A-Za-z0-9_]*)\\(")
        list(APPEND names ${CMAKE_MATCH_1})
      endif()
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES names)
  list(SORT names)
  set(text "/* Made from ${header}; do not edit. */\n{\n  global:\n")
  foreach(n ${names})
    string(APPEND text "    ${n};\n")
  endforeach()
  string(APPEND text "    extern \"C++\" {\n      Twk*::*;\n    };\n")
  string(APPEND text "  local:\n    *;\n};\n")
  file(WRITE ${out}.tmp "${text}")
  configure_file(${out}.tmp ${out} COPYONLY)
endfunction()
