# Run paths.  A library or program never carries an empty element (the loader
# reads it as the current directory, so a library planted in whatever folder
# the program runs from would be loaded), a relative one, or an absolute path
# of the machine that built it.  Whatever must find a library of this build
# finds it through $ORIGIN, its own folder: build/bin/vantor through
# $ORIGIN/../lib, a test program through the path from its folder to
# build/lib.  Outside libraries are found on the loader's own paths, so they
# add nothing (cmake/TwPackages.cmake links them by name for that reason).
# The installed libraries need no run path at all.
set(CMAKE_BUILD_RPATH_USE_ORIGIN ON)
set(CMAKE_INSTALL_RPATH "")
set(CMAKE_INSTALL_RPATH_USE_LINK_PATH OFF)
