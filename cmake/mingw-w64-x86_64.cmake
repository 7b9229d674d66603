# Cross-compiles the native 64-bit Windows programs on Debian with mingw-w64 (windows preset).
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(TALVANE_MINGW_TRIPLET x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)

# Tests and other programs run at build or test time go through wine (see the script).
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run.sh)
