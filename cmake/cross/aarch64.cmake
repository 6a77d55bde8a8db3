# Cross build for 64-bit ARM Linux; its long double is a 128-bit type.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(PROGONKA_QEMU qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/linux.cmake)
