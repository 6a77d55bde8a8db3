# Cross build for 64-bit ARM Linux with Debian's cross compilers
# (g++-aarch64-linux-gnu). The programs run under user-mode QEMU (qemu-user),
# which CTest puts in front of every test program and the test discovery.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

set(PROGONKA_AARCH64_SYSROOT /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH ${PROGONKA_AARCH64_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# -L: where the emulated dynamic loader and the ARM C/C++ libraries live.
# LD_LIBRARY_PATH keeps the loader on those libraries even when the host's
# library cache also lists ARM ones (libc6:arm64, installed for its iconv
# converters): a C library of another build than the loader's hangs in fork.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L ${PROGONKA_AARCH64_SYSROOT}
    -E LD_LIBRARY_PATH=${PROGONKA_AARCH64_SYSROOT}/lib)
