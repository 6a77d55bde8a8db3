# Cross build of a native 64-bit Windows program with Debian's mingw-w64
# compilers (g++-mingw-w64-x86-64-posix, the POSIX threads model, which
# GoogleTest needs), linked statically so that progonka.exe needs no DLL
# beyond the system's. The programs run under wine, which CTest puts in
# front of every test program and the test discovery; the wine prefix is
# build/wineprefix (tools/wine_prefix.sh makes it).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

get_filename_component(PROGONKA_WINEPREFIX "${CMAKE_CURRENT_LIST_DIR}/../build/wineprefix" ABSOLUTE)
get_filename_component(PROGONKA_WINE_RUN_TEST "${CMAKE_CURRENT_LIST_DIR}/../tools/wine_run_test.sh"
                       ABSOLUTE)
# wine itself, for the scripts that drive the program at a terminal; the test
# programs through tools/wine_run_test.sh, which runs one again only when
# wine, not the program, failed at its exit.
set(PROGONKA_WINE_COMMAND env WINEPREFIX=${PROGONKA_WINEPREFIX} WINEDEBUG=-all wine)
set(CMAKE_CROSSCOMPILING_EMULATOR env WINEPREFIX=${PROGONKA_WINEPREFIX} WINEDEBUG=-all
    ${PROGONKA_WINE_RUN_TEST})
