# Cross build for 64-bit IBM Z Linux, big-endian: on a little-endian host the
# build that shows every byte-order assumption in the arithmetic, the text
# form or the files.
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(PROGONKA_QEMU qemu-s390x)
include(${CMAKE_CURRENT_LIST_DIR}/linux.cmake)
