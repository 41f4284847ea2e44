# Outside libraries found through pkg-config, as imported targets.  A missing
# one stops the configure step with the package's name and the Debian package
# that provides it (scripts/install-deps.sh installs them all).
find_package(PkgConfig REQUIRED)

# The target PkgConfig::<target> is made here from pkg-config's answers, not
# by pkg_check_modules: the module's own target differs between a tree's
# first configure, where it runs pkg-config and moves an -isystem folder to
# the include folders, and every later one, where it reads the cached answers
# and leaves the -isystem in the compile options.  Ninja then sees changed
# command lines and compiles and links again after the second configure.
# The cached answers (<target>_CFLAGS and the rest) are the same on every
# run, so what is made from them is too (tests/install/configure_twice.cmake).
function(tw_require_package target module debian)
  pkg_check_modules(${target} QUIET ${module})
  if(NOT ${target}_FOUND)
    message(FATAL_ERROR "Required package '${module}' was not found through pkg-config "
                        "(Debian package ${debian}).")
  endif()
  # Include folders (-I, -isystem) as the target's include folders, which
  # an imported target gives as system folders; the rest as options.
  set(includes)
  set(options)
  set(folder_follows FALSE)
  foreach(flag IN LISTS ${target}_CFLAGS)
    if(folder_follows)
      list(APPEND includes "${flag}")
      set(folder_follows FALSE)
    elseif(flag MATCHES "^-(I|isystem)$")
      set(folder_follows TRUE)
    elseif(flag MATCHES "^-(I|isystem)(.+)$")
      list(APPEND includes "${CMAKE_MATCH_2}")
    else()
      list(APPEND options "${flag}")
    endif()
  endforeach()
  # Linked by name, with the package's folders searched at link time only.
  # CMake would add the folder of a library linked by its full path to the run
  # path of everything that links it, and a package may keep its link-time
  # files in a folder of its own (Debian's GSSAPI: .../mit-krb5), while the
  # loader finds the run-time library (libgssapi_krb5.so.2) on its own paths.
  set(link_options ${${target}_LDFLAGS_OTHER})
  foreach(dir ${${target}_LIBRARY_DIRS})
    list(APPEND link_options "-L${dir}")
  endforeach()
  add_library(PkgConfig::${target} INTERFACE IMPORTED GLOBAL)
  set_target_properties(PkgConfig::${target} PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${includes}"
    INTERFACE_COMPILE_OPTIONS "${options}"
    INTERFACE_LINK_LIBRARIES "${${target}_LIBRARIES}"
    INTERFACE_LINK_OPTIONS "${link_options}")
  # For the check that a second configure changes nothing: it links them all.
  set_property(GLOBAL APPEND PROPERTY TW_REQUIRED_PACKAGES PkgConfig::${target})
  message(STATUS "Found ${module} ${${target}_VERSION}")
endfunction()

# LZ4 block compression (transport, stand-in peer).
tw_require_package(TW_LZ4 liblz4 liblz4-dev)
# GSSAPI of MIT Kerberos, for single sign-on (net).
tw_require_package(TW_GSSAPI krb5-gssapi libkrb5-dev)
