# Cross build for 64-bit RISC-V Linux (RV64GC), whose long double is a 128-bit type.
set(CMAKE_SYSTEM_PROCESSOR riscv64)
set(PROGONKA_CROSS_TRIPLE riscv64-linux-gnu)
set(PROGONKA_QEMU qemu-riscv64)
set(PROGONKA_DEB_ARCH riscv64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
