# What the two mingw-w64 toolchain files share: the including file sets TALVANE_MINGW_TRIPLET
# and CMAKE_SYSTEM_PROCESSOR. The posix thread model makes std::thread and std::mutex work; the
# runtime is linked statically, so that the programs need only the system's own DLLs.
set(CMAKE_SYSTEM_NAME Windows)

set(CMAKE_C_COMPILER ${TALVANE_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TALVANE_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${TALVANE_MINGW_TRIPLET}-windres)

# Libraries and headers come from the mingw tree only; programs (code generators) from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${TALVANE_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# -static also takes in winpthread, which the posix thread model needs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
