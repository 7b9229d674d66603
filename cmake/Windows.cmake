# The native Windows build: the platform layer (`talvane_platform`), the core over it
# (`talvane_core`, everything but the Qt window), `talvane.exe` headless, `talvane-peer.exe`
# and `talvane-debugview.exe`, with tests run under wine. Each service whose Linux file has a
# Win32 twin (`name_win32.cpp` beside `name.cpp`) takes the twin; files without OS calls are
# shared as they are; the Linux files that have no twin yet are left out until they get one.

set(TALVANE_PLATFORM_DIR ${PROJECT_SOURCE_DIR}/src/platform)

file(GLOB TALVANE_PLATFORM_SOURCES CONFIGURE_DEPENDS ${TALVANE_PLATFORM_DIR}/*.cpp)
file(GLOB TALVANE_PLATFORM_WIN32_SOURCES CONFIGURE_DEPENDS ${TALVANE_PLATFORM_DIR}/*_win32.cpp)
foreach(win32_source ${TALVANE_PLATFORM_WIN32_SOURCES})
  string(REGEX REPLACE "_win32\\.cpp$" ".cpp" linux_source ${win32_source})
  list(REMOVE_ITEM TALVANE_PLATFORM_SOURCES ${linux_source})
endforeach()
# POSIX-only, no Win32 twin yet.
foreach(linux_only precise_timer serial_port object_owner thread_probe)
  if(NOT EXISTS ${TALVANE_PLATFORM_DIR}/${linux_only}_win32.cpp)
    list(REMOVE_ITEM TALVANE_PLATFORM_SOURCES ${TALVANE_PLATFORM_DIR}/${linux_only}.cpp)
  endif()
endforeach()

add_library(talvane_platform STATIC ${TALVANE_PLATFORM_SOURCES})
target_include_directories(talvane_platform PUBLIC ${PROJECT_SOURCE_DIR}/src)
# Narrow (ANSI) Win32 calls throughout: the suite's object names are plain ASCII.
target_compile_definitions(talvane_platform PUBLIC WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0601
  # C99 printf (%zu, %lld) in place of the old runtime's, as the log lines use them.
  __USE_MINGW_ANSI_STDIO=1)
target_link_libraries(talvane_platform PUBLIC Threads::Threads psapi winmm user32)

# The core is the same source as on Linux. Left out: skyscan-sim's pseudo-terminal (Linux
# only; the simulator reaches Windows through a COM port linked to it).
set(TALVANE_CORE_SOURCES)
foreach(dir log app config messaging commands daq pointing sim hw)
  file(GLOB dir_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/${dir}/*.cpp)
  list(APPEND TALVANE_CORE_SOURCES ${dir_sources})
endforeach()
list(FILTER TALVANE_CORE_SOURCES EXCLUDE REGEX ".*/(main|skyscan_pty)\\.cpp$")
add_library(talvane_core STATIC ${TALVANE_CORE_SOURCES})
target_link_libraries(talvane_core PUBLIC talvane_platform)
# The FLI colour wheel's library is loaded at run time (--wheel=fli), by this name unless the
# operator gives a path.
target_compile_definitions(talvane_core PRIVATE TALVANE_FLI_DEFAULT_LIBRARY="libfli.dll")

add_executable(talvane ${PROJECT_SOURCE_DIR}/src/app/main.cpp)
target_link_libraries(talvane PRIVATE talvane_core)

# The tools that reach Talvane's named objects: under wine only Windows programs can.
add_executable(talvane-debugview ${PROJECT_SOURCE_DIR}/src/tools/talvane_debugview.cpp)
target_link_libraries(talvane-debugview PRIVATE talvane_core)
add_executable(talvane-peer ${PROJECT_SOURCE_DIR}/src/tools/talvane_peer.cpp
  ${PROJECT_SOURCE_DIR}/src/tools/peer_burst.cpp)
target_link_libraries(talvane-peer PRIVATE talvane_core)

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
