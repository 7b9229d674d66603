# The native Windows build (windows preset: mingw-w64) beside the programs, which
# src/CMakeLists.txt describes for both systems: `talvane.exe` (the window, or headless with
# --headless), `talvane-peer.exe`, `talvane-ctl.exe` and `talvane-debugview.exe`. Here: the
# installer and the tests, run under wine.

# The installer (NSIS through CPack).
include(${CMAKE_CURRENT_LIST_DIR}/WindowsInstaller.cmake)

if(TALVANE_BUILD_TESTS)
  enable_testing()
  # GoogleTest from Debian's source package, built here with the cross compiler.
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  add_subdirectory(tests/windows)
endif()
