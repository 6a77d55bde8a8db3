# Cross build for 32-bit ARM Linux (ARMv7, hard float): a compiler without
# 128-bit integers, long double the same as double.
set(CMAKE_SYSTEM_PROCESSOR arm)
set(PROGONKA_CROSS_TRIPLE arm-linux-gnueabihf)
set(PROGONKA_QEMU qemu-arm)
set(PROGONKA_DEB_ARCH armhf)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
