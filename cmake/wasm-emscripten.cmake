# Build for WebAssembly with Debian's emscripten, for a web page and for
# node. The test programs run under node, which CTest puts in front of every
# test program and the test discovery.
include(/usr/share/emscripten/cmake/Modules/Platform/Emscripten.cmake)

# Node reads the module from its file: its fetch does not take file names.
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/bin/node --no-experimental-fetch)
