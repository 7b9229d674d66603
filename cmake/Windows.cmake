# The native Windows build: the platform layer (`talvane_platform`), the core over it
# (`talvane_core`, everything but the Qt window), the native window (`talvane_gui_win32`),
# `talvane.exe` (the window, or headless with --headless), `talvane-peer.exe`,
# `talvane-ctl.exe` and `talvane-debugview.exe`, with tests run under wine. Each service whose Linux file has a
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
foreach(dir suite log app config messaging vendor commands daq pointing sim)
  file(GLOB dir_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/${dir}/*.cpp)
  list(APPEND TALVANE_CORE_SOURCES ${dir_sources})
endforeach()
list(FILTER TALVANE_CORE_SOURCES EXCLUDE REGEX ".*/(main|skyscan_pty)\\.cpp$")
add_library(talvane_core STATIC ${TALVANE_CORE_SOURCES})
target_link_libraries(talvane_core PUBLIC talvane_platform)
# The FLI colour wheel's library is loaded at run time (--wheel=fli), by this name unless the
# operator gives a path.
target_compile_definitions(talvane_core PRIVATE TALVANE_FLI_DEFAULT_LIBRARY="libfli.dll")

# The window: native dialogs from a resource script (windres), over the same core.
enable_language(RC)
set(TALVANE_GUI_WIN32_DIR ${PROJECT_SOURCE_DIR}/src/gui_win32)
file(GLOB TALVANE_GUI_WIN32_SOURCES CONFIGURE_DEPENDS ${TALVANE_GUI_WIN32_DIR}/*.cpp)
add_library(talvane_gui_win32 STATIC ${TALVANE_GUI_WIN32_SOURCES})
target_link_libraries(talvane_gui_win32 PUBLIC talvane_core comctl32 gdi32)
# Resources are not pulled out of a static library by the linker: each program that shows the
# window links these objects directly.
add_library(talvane_gui_win32_resources OBJECT ${TALVANE_GUI_WIN32_DIR}/talvane.rc)
# windres finds the icon and the manifest on its include path.
target_include_directories(talvane_gui_win32_resources PRIVATE ${TALVANE_GUI_WIN32_DIR})
set_source_files_properties(${TALVANE_GUI_WIN32_DIR}/talvane.rc PROPERTIES OBJECT_DEPENDS
  "${TALVANE_GUI_WIN32_DIR}/resource.h;${TALVANE_GUI_WIN32_DIR}/talvane.manifest;${TALVANE_GUI_WIN32_DIR}/talvane.ico;${TALVANE_GUI_WIN32_DIR}/axis_data_edit_dlg.rc;${TALVANE_GUI_WIN32_DIR}/axis_data_edit_ids.h")

add_executable(talvane ${PROJECT_SOURCE_DIR}/src/app/main.cpp)
target_link_libraries(talvane PRIVATE talvane_gui_win32 talvane_gui_win32_resources)
target_compile_definitions(talvane PRIVATE TALVANE_HAVE_WIN32_GUI)

# The tools that reach Talvane's named objects: under wine only Windows programs can.
add_executable(talvane-debugview ${PROJECT_SOURCE_DIR}/src/tools/talvane_debugview.cpp)
target_link_libraries(talvane-debugview PRIVATE talvane_core)
set(TALVANE_TOOLS_DIR ${PROJECT_SOURCE_DIR}/src/tools)
add_library(talvane_peer_logic STATIC ${TALVANE_TOOLS_DIR}/peer_script.cpp ${TALVANE_TOOLS_DIR}/peer_ephemeris.cpp
  ${TALVANE_TOOLS_DIR}/peer_engine.cpp ${TALVANE_TOOLS_DIR}/peer_command_line.cpp ${TALVANE_TOOLS_DIR}/peer_burst.cpp
  ${TALVANE_TOOLS_DIR}/kill_self_win32.cpp)
target_link_libraries(talvane_peer_logic PUBLIC talvane_core)
add_executable(talvane-peer ${TALVANE_TOOLS_DIR}/talvane_peer.cpp)
target_link_libraries(talvane-peer PRIVATE talvane_peer_logic)
add_library(talvane_ctl_logic STATIC ${PROJECT_SOURCE_DIR}/src/tools/ctl_actions.cpp)
target_link_libraries(talvane_ctl_logic PUBLIC talvane_core)
add_executable(talvane-ctl ${PROJECT_SOURCE_DIR}/src/tools/talvane_ctl.cpp)
target_link_libraries(talvane-ctl PRIVATE talvane_ctl_logic)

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
