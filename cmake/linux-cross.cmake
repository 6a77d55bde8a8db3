# The body of every cross build for Linux with Debian's cross compilers
# (g++-<triple>): the toolchain file of an architecture sets
#   CMAKE_SYSTEM_PROCESSOR  the processor, as CMake names it,
#   PROGONKA_CROSS_TRIPLE   the GNU triple of the compilers and the sysroot,
#   PROGONKA_QEMU           the user-mode QEMU program (qemu-user),
#   PROGONKA_DEB_ARCH       Debian's name of the architecture,
#   PROGONKA_MULTIARCH      Debian's directory name of its libraries, where
#                           that is not the triple,
# and includes this file. CTest puts the emulator in front of every test
# program and the test discovery.
set(CMAKE_SYSTEM_NAME Linux)

set(CMAKE_C_COMPILER ${PROGONKA_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${PROGONKA_CROSS_TRIPLE}-g++)

set(PROGONKA_CROSS_SYSROOT /usr/${PROGONKA_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH ${PROGONKA_CROSS_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The cross C library comes without its character set converters. `make
# test-<arch>` unpacks Debian's C library package of the architecture under
# build/libc6-<arch> (never installed, so the host's library cache lists no
# foreign library), and GCONV_PATH points the emulated iconv at its
# converters.
cmake_path(ABSOLUTE_PATH CMAKE_CURRENT_LIST_DIR NORMALIZE OUTPUT_VARIABLE source_cmake_dir)
cmake_path(GET source_cmake_dir PARENT_PATH source_dir)
if(NOT PROGONKA_MULTIARCH)
  set(PROGONKA_MULTIARCH ${PROGONKA_CROSS_TRIPLE})
endif()
set(PROGONKA_CROSS_GCONV
    ${source_dir}/build/libc6-${PROGONKA_DEB_ARCH}/usr/lib/${PROGONKA_MULTIARCH}/gconv)

# -L: where the emulated dynamic loader and the C/C++ libraries of the
# architecture live; LD_LIBRARY_PATH keeps the loader on those libraries.
set(CMAKE_CROSSCOMPILING_EMULATOR ${PROGONKA_QEMU} -L ${PROGONKA_CROSS_SYSROOT}
    -E LD_LIBRARY_PATH=${PROGONKA_CROSS_SYSROOT}/lib -E GCONV_PATH=${PROGONKA_CROSS_GCONV})
