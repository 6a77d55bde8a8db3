# Cross build for 64-bit RISC-V Linux (RV64GC): another 64-bit instruction
# set, whose long double is a 128-bit type.
set(CMAKE_SYSTEM_PROCESSOR riscv64)
set(PROGONKA_QEMU qemu-riscv64)
include(${CMAKE_CURRENT_LIST_DIR}/linux.cmake)
