# Cross build for 64-bit IBM Z Linux (s390x, big-endian) with Debian's cross
# compilers (g++-s390x-linux-gnu). The programs run under user-mode QEMU
# (qemu-user), which CTest puts in front of every test program and the test
# discovery. On a little-endian host this is the build that shows the
# arithmetic and the files independent of byte order.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR s390x)

set(CMAKE_C_COMPILER s390x-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER s390x-linux-gnu-g++)

set(PROGONKA_S390X_SYSROOT /usr/s390x-linux-gnu)
set(CMAKE_FIND_ROOT_PATH ${PROGONKA_S390X_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The cross C library comes without its character set converters, and the
# s390x C library package cannot be installed beside the host's: `make
# test-s390x` unpacks that package under build/, and GCONV_PATH points the
# emulated iconv at its converters.
cmake_path(ABSOLUTE_PATH CMAKE_CURRENT_LIST_DIR NORMALIZE OUTPUT_VARIABLE source_cmake_dir)
cmake_path(GET source_cmake_dir PARENT_PATH source_dir)
set(PROGONKA_S390X_GCONV ${source_dir}/build/s390x-libc6/usr/lib/s390x-linux-gnu/gconv)

# -L: where the emulated dynamic loader and the s390x C/C++ libraries live.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-s390x -L ${PROGONKA_S390X_SYSROOT}
    -E LD_LIBRARY_PATH=${PROGONKA_S390X_SYSROOT}/lib -E GCONV_PATH=${PROGONKA_S390X_GCONV})
