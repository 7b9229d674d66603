cmake_minimum_required(VERSION 3.22)
# Every `#include "folder/..."` in src/ points down the layers (or within its own folder), the
# order in which src/CMakeLists.txt links the folders' libraries: a static library cannot
# reach up to one linked after it. Run as: cmake -DSOURCE_DIR=<repo> -P layers_check.cmake

# Lowest first; folders on one level (the two front ends) do not include each other.
set(layers platform suite log config messaging vendor daq pointing commands sim app "gui|gui_win32" tools)
# Files that are programs rather than part of their folder's library: above the front ends.
set(programs "src/app/main.cpp")

# Upward includes still to be removed: the devices' uses of the window's view and status
# model. Empty this list as they go; a file:header pair listed here is the only one allowed.
set(known_upward
  "src/commands/colour_wheel.cpp|app/station_status.h"
  "src/commands/ephemeris.cpp|app/window_view.h"
  "src/commands/mechanisms.cpp|app/station_status.h"
  "src/commands/shutters_relays.cpp|app/window_view.h"
  "src/commands/state_report.cpp|app/station_status.h"
  "src/pointing/motion_supervision.cpp|app/window_view.h"
  "src/pointing/motion_supervision.cpp|app/station_status.h"
  "src/pointing/pulse_head.cpp|app/station_status.h")

# The level of a folder, or -1 when it has none.
function(layer_of folder out)
  set(level 0)
  foreach(entry ${layers})
    if(folder MATCHES "^(${entry})$")
      set(${out} ${level} PARENT_SCOPE)
      return()
    endif()
    math(EXPR level "${level} + 1")
  endforeach()
  set(${out} -1 PARENT_SCOPE)
endfunction()

list(LENGTH layers program_level)
file(GLOB_RECURSE sources ${SOURCE_DIR}/src/*.cpp ${SOURCE_DIR}/src/*.h)
list(SORT sources)
set(offenders)
foreach(source ${sources})
  file(RELATIVE_PATH name ${SOURCE_DIR} ${source})
  if(NOT name MATCHES "^src/([a-z0-9_]+)/")
    continue()
  endif()
  set(folder ${CMAKE_MATCH_1})
  if(name IN_LIST programs)
    set(own ${program_level})
  else()
    layer_of(${folder} own)
  endif()
  if(own EQUAL -1)
    list(APPEND offenders "${name}: folder ${folder} has no place in the layers (tests/layers_check.cmake)")
    continue()
  endif()
  file(STRINGS ${source} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"[a-z0-9_]+/")
  foreach(line ${lines})
    string(REGEX MATCH "\"([a-z0-9_]+)/([^\"]*)\"" header "${line}")
    set(target ${CMAKE_MATCH_1})
    set(header "${CMAKE_MATCH_1}/${CMAKE_MATCH_2}")
    if(target STREQUAL folder)
      continue()
    endif()
    layer_of(${target} level)
    if(level GREATER -1 AND level LESS own)
      continue()
    endif()
    if("${name}|${header}" IN_LIST known_upward)
      continue()
    endif()
    # Where: the first line with this text.
    file(READ ${source} content)
    string(STRIP "${line}" line)
    string(FIND "${content}" "${line}" position)
    string(SUBSTRING "${content}" 0 ${position} before)
    string(REGEX MATCHALL "\n" newlines "${before}")
    list(LENGTH newlines line_number)
    math(EXPR line_number "${line_number} + 1")
    if(level EQUAL -1)
      list(APPEND offenders "${name}:${line_number}: ${line} (folder ${target} has no place in the layers)")
    else()
      list(APPEND offenders "${name}:${line_number}: ${line} (${folder} may not use ${target})")
    endif()
  endforeach()
endforeach()
if(offenders)
  list(JOIN layers ", " order)
  list(JOIN offenders "\n  " text)
  message(FATAL_ERROR "includes that point up the layers (${order}, then the programs):\n  ${text}")
endif()
