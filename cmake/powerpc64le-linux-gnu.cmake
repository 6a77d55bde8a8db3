# Cross build for 64-bit little-endian POWER Linux, whose long double is a pair
# of doubles: nothing may lean on the host's long double.
set(CMAKE_SYSTEM_PROCESSOR ppc64le)
set(PROGONKA_CROSS_TRIPLE powerpc64le-linux-gnu)
set(PROGONKA_QEMU qemu-ppc64le)
set(PROGONKA_DEB_ARCH ppc64el)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
