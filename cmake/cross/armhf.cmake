# Cross build for 32-bit ARM Linux (ARMv7, hard float): a compiler without
# 128-bit integers, long double the same as double, and Thumb code (a return
# address's lowest bit set).
set(CMAKE_SYSTEM_PROCESSOR arm)
set(PROGONKA_QEMU qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/linux.cmake)
