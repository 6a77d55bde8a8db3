# Cross build for 64-bit little-endian POWER Linux, whose long double is a pair
# of doubles, neither the x87's format nor IEEE's: nothing may lean on the
# host's long double.
set(CMAKE_SYSTEM_PROCESSOR ppc64le)
set(PROGONKA_QEMU qemu-ppc64le)
include(${CMAKE_CURRENT_LIST_DIR}/linux.cmake)
