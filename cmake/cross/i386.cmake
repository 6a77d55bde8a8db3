# Cross build for 32-bit x86 Linux: a compiler without 128-bit integers, and
# the x87 there for long double and even for double.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(PROGONKA_QEMU qemu-i386)
set(PROGONKA_MULTIARCH i386-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/linux.cmake)
