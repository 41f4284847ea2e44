# Outside libraries found through pkg-config, as imported targets.  A missing
# one stops the configure step with the package's name and the Debian package
# that provides it (scripts/install-deps.sh installs them all).
find_package(PkgConfig REQUIRED)

function(tw_require_package target module debian)
  pkg_check_modules(${target} QUIET IMPORTED_TARGET GLOBAL ${module})
  if(NOT ${target}_FOUND)
    message(FATAL_ERROR "Required package '${module}' was not found through pkg-config "
                        "(Debian package ${debian}).")
  endif()
  # Linked by name, with the package's folders searched at link time only.
  # CMake would add the folder of a library linked by its full path to the run
  # path of everything that links it, and a package may keep its link-time
  # files in a folder of its own (Debian's GSSAPI: .../mit-krb5), while the
  # loader finds the run-time library (libgssapi_krb5.so.2) on its own paths.
  set(dirs)
  foreach(dir ${${target}_LIBRARY_DIRS})
    list(APPEND dirs "-L${dir}")
  endforeach()
  set_property(TARGET PkgConfig::${target} PROPERTY INTERFACE_LINK_LIBRARIES ${${target}_LIBRARIES})
  set_property(TARGET PkgConfig::${target} APPEND PROPERTY INTERFACE_LINK_OPTIONS ${dirs})
  message(STATUS "Found ${module} ${${target}_VERSION}")
endfunction()

# LZ4 block compression (transport, stand-in peer).
tw_require_package(TW_LZ4 liblz4 liblz4-dev)
# GSSAPI of MIT Kerberos, for single sign-on (net).
tw_require_package(TW_GSSAPI krb5-gssapi libkrb5-dev)
