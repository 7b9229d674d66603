# Cross-compiles the native 32-bit Windows programs on Debian with mingw-w64 (windows-x86
# preset): the build for a station whose vendor libraries are 32-bit. No emulator: the build
# machines run no 32-bit code, so this build is built and checked, never run.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(TALVANE_MINGW_TRIPLET i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
