# The body of every cross build for Linux with Debian's cross compilers
# (g++-<triple>): the toolchain file cmake/cross/<name>.cmake of an
# architecture sets
#   CMAKE_SYSTEM_PROCESSOR  the processor, as CMake names it,
#   PROGONKA_QEMU           the user-mode QEMU program (qemu-user),
#   PROGONKA_MULTIARCH      Debian's directory name of its libraries, where
#                           that is not the triple,
# and includes this file, which takes the GNU triple and Debian's name of the
# architecture from the architecture's line of architectures.txt. CTest puts
# the emulator in front of every test program and the test discovery.
cmake_path(GET CMAKE_PARENT_LIST_FILE STEM progonka_arch)
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/architectures.txt progonka_arch_line
     REGEX "^${progonka_arch} ")
if(NOT progonka_arch_line)
  message(FATAL_ERROR "${progonka_arch}: not an architecture of cmake/cross/architectures.txt")
endif()
string(REPLACE " " ";" progonka_arch_line "${progonka_arch_line}")
list(GET progonka_arch_line 1 PROGONKA_DEB_ARCH)
list(GET progonka_arch_line 2 PROGONKA_CROSS_TRIPLE)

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
cmake_path(ABSOLUTE_PATH CMAKE_CURRENT_LIST_DIR NORMALIZE OUTPUT_VARIABLE source_dir)
cmake_path(GET source_dir PARENT_PATH source_dir)  # cmake/
cmake_path(GET source_dir PARENT_PATH source_dir)  # the source tree
if(NOT PROGONKA_MULTIARCH)
  set(PROGONKA_MULTIARCH ${PROGONKA_CROSS_TRIPLE})
endif()
set(PROGONKA_CROSS_GCONV
    ${source_dir}/build/libc6-${PROGONKA_DEB_ARCH}/usr/lib/${PROGONKA_MULTIARCH}/gconv)

# -L: where the emulated dynamic loader and the C/C++ libraries of the
# architecture live; LD_LIBRARY_PATH keeps the loader on those libraries.
set(CMAKE_CROSSCOMPILING_EMULATOR ${PROGONKA_QEMU} -L ${PROGONKA_CROSS_SYSROOT}
    -E LD_LIBRARY_PATH=${PROGONKA_CROSS_SYSROOT}/lib -E GCONV_PATH=${PROGONKA_CROSS_GCONV})
