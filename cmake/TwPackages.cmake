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
  message(STATUS "Found ${module} ${${target}_VERSION}")
endfunction()

# LZ4 block compression (transport, stand-in peer).
tw_require_package(TW_LZ4 liblz4 liblz4-dev)
# GSSAPI of MIT Kerberos, for single sign-on (net).
tw_require_package(TW_GSSAPI krb5-gssapi libkrb5-dev)
