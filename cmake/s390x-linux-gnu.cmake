# Cross build for 64-bit IBM Z Linux, big-endian: on a little-endian host the build
# that shows the arithmetic and the files independent of byte order.
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(PROGONKA_CROSS_TRIPLE s390x-linux-gnu)
set(PROGONKA_QEMU qemu-s390x)
set(PROGONKA_DEB_ARCH s390x)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
