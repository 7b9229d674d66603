# The native Windows build (windows preset: 64-bit; windows-x86: 32-bit, built and checked but
# never run, as the build machines run no 32-bit code) beside the programs, which
# src/CMakeLists.txt describes for both systems: `talvane.exe` (the window, or headless with
# --headless), `talvane-peer.exe`, `talvane-ctl.exe` and `talvane-debugview.exe`. Here: the
# check of what the programs import, the installer and the tests, run under wine.

option(TALVANE_BUILD_STANDINS
  "Build the vendor libraries' stand-ins (and check their exports) without the tests" OFF)

# objdump's name for the programs' file format.
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(TALVANE_PE_FORMAT pei-i386)
else()
  set(TALVANE_PE_FORMAT pei-x86-64)
endif()

# The programs are checked as they are built, by reading them: of this build's format and
# importing only system DLLs (the mingw runtime linked in), so that they run on a bare Windows.
set(TALVANE_WINDOWS_PROGRAMS talvane talvane-ctl talvane-peer talvane-debugview)
set(program_files "")
foreach(program ${TALVANE_WINDOWS_PROGRAMS})
  list(APPEND program_files $<TARGET_FILE:${program}>)
endforeach()
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/programs-checked.stamp
  COMMAND ${PROJECT_SOURCE_DIR}/scripts/check-windows-binaries.sh ${CMAKE_OBJDUMP} programs
          ${TALVANE_PE_FORMAT} ${program_files}
  COMMAND ${CMAKE_COMMAND} -E touch ${CMAKE_BINARY_DIR}/programs-checked.stamp
  DEPENDS ${TALVANE_WINDOWS_PROGRAMS} ${PROJECT_SOURCE_DIR}/scripts/check-windows-binaries.sh
  COMMENT "Checking the programs' file format and imports"
  VERBATIM)
add_custom_target(talvane_check_programs ALL DEPENDS ${CMAKE_BINARY_DIR}/programs-checked.stamp)

# The installer (NSIS through CPack).
include(${CMAKE_CURRENT_LIST_DIR}/WindowsInstaller.cmake)

if(TALVANE_BUILD_TESTS)
  enable_testing()
  # GoogleTest from Debian's source package, built here with the cross compiler.
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  add_subdirectory(tests/windows)
elseif(TALVANE_BUILD_STANDINS)
  set(TALVANE_STANDIN_DIR ${CMAKE_BINARY_DIR}/board-standin)
  include(${PROJECT_SOURCE_DIR}/tests/windows/standins.cmake)
endif()
