# The x86 build (libtwkrpc-4.0.0.a8-32.so, libtwkts-4.0.0.a8-32.so) on an
# x86-64 Debian machine: the host compiler with -m32 (g++-multilib) and the
# i386 packages installed through multiarch (scripts/install-deps.sh x86).
#   cmake -S . -B build-x86 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-x86.cmake
# The tree runs on the build machine itself, so nothing here marks it as a
# cross build: tests and generators run as they are.
set(TW_X86_TRIPLET i386-linux-gnu)

# Doubles in SSE2 registers, as the x86-64 build has them: results are the
# same in both builds (no 80-bit intermediates), and a double copied or passed
# as an argument keeps its bits (an x87 load quietens a signalling NaN).  Only
# a double returned by a function still passes through the x87 register, as
# the calling convention wants.  SSE2 is on every x86 processor since 2001.
foreach(lang C CXX)
  set(CMAKE_${lang}_FLAGS_INIT "-m32 -msse2 -mfpmath=sse")
endforeach()
foreach(kind EXE SHARED MODULE)
  set(CMAKE_${kind}_LINKER_FLAGS_INIT "-m32")
endforeach()

# Libraries, CMake packages (GoogleTest, OpenSSL) and pkg-config files of the
# i386 packages, never those of the machine's own architecture.
set(CMAKE_LIBRARY_ARCHITECTURE ${TW_X86_TRIPLET})
set(CMAKE_IGNORE_PATH /usr/lib/x86_64-linux-gnu /lib/x86_64-linux-gnu
    /usr/lib/x86_64-linux-gnu/cmake)
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/${TW_X86_TRIPLET}/pkgconfig:/usr/share/pkgconfig")
