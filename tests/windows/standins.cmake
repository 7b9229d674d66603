# The vendor libraries' stand-ins, loaded by path with --board-library and --usb-library as a
# station's own DLLs would be, each in the folder TALVANE_STANDIN_DIR under names no station's
# library has. The tests under wine load them (tests/windows/CMakeLists.txt); the 32-bit build,
# which runs nothing, builds them to compile both calling conventions and checks their exports
# against the names the loaders look up, read from the same tables (src/vendor/*_calls.h).
# Every stand-in is linked with -static, which takes in winpthread too: it needs only system
# DLLs, as the programs do.

# The exported names of the two tables.
file(READ ${PROJECT_SOURCE_DIR}/src/vendor/open_layers_calls.h open_layers_table)
string(REGEX MATCHALL "X\\((ol[A-Za-z]+), \\(" board_rows "${open_layers_table}")
string(REGEX REPLACE "X\\((ol[A-Za-z]+), \\(" "\\1" board_names "${board_rows}")
file(READ ${PROJECT_SOURCE_DIR}/src/vendor/piusb_calls.h piusb_table)
string(REGEX MATCHALL "X\\(pi[A-Za-z]+,[^\n]*, [0-9]+\\)" piusb_rows "${piusb_table}")
set(piusb_names "")
set(piusb_decorated_names "")
foreach(row ${piusb_rows})
  string(REGEX REPLACE "^X\\((pi[A-Za-z]+),.*, ([0-9]+)\\)$" "\\1;\\2" name_bytes "${row}")
  list(GET name_bytes 0 name)
  list(GET name_bytes 1 bytes)
  list(APPEND piusb_names ${name})
  list(APPEND piusb_decorated_names _${name}@${bytes})
endforeach()
if(NOT board_names OR NOT piusb_names)
  message(FATAL_ERROR "no calls read from src/vendor/open_layers_calls.h or piusb_calls.h")
endif()

set(TALVANE_32BIT_WINDOWS OFF)
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(TALVANE_32BIT_WINDOWS ON)
endif()

# talvane_standin(<target> <source> <exported names...>)
function(talvane_standin target source)
  add_library(${target} SHARED ${PROJECT_SOURCE_DIR}/tests/support/${source})
  set_target_properties(${target} PROPERTIES PREFIX "" RUNTIME_OUTPUT_DIRECTORY ${TALVANE_STANDIN_DIR})
  target_link_libraries(${target} PRIVATE talvane_sim)
  target_link_options(${target} PRIVATE -static -static-libgcc -static-libstdc++)
  # Checked as it is built: the build fails when a stand-in exports other names.
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${PROJECT_SOURCE_DIR}/scripts/check-windows-binaries.sh ${CMAKE_OBJDUMP} exports
            ${TALVANE_PE_FORMAT} $<TARGET_FILE:${target}> ${ARGN}
    VERBATIM)
endfunction()

# The board's: one whole, one lacking a call (as a library of another version might). The
# vendor's library exports its stdcall calls by their plain names; mingw would decorate them
# (name@N) in a 32-bit build without --kill-at.
set(board_names_lacking ${board_names})
list(REMOVE_ITEM board_names_lacking olDaGetChannelFilter)
talvane_standin(board_library_standin board_library_standin.cpp ${board_names})
set(board_standins board_library_standin)
if(TALVANE_BUILD_TESTS)
  talvane_standin(board_library_standin_lacking board_library_standin.cpp ${board_names_lacking})
  target_compile_definitions(board_library_standin_lacking PRIVATE TALVANE_STANDIN_WITHOUT_GET_CHANNEL_FILTER)
  list(APPEND board_standins board_library_standin_lacking)
endif()
if(TALVANE_32BIT_WINDOWS)
  foreach(standin ${board_standins})
    target_link_options(${standin} PRIVATE -Wl,--kill-at)
  endforeach()
endif()

# The PiUsb library's, in the C and the Windows API calling convention (the same in a 64-bit
# build). In a 32-bit build the stdcall one exports the decorated names `_name@N` a library
# built without a .def file by the vendor's compiler has (the loader's second lookup), through a
# .def file of ours: mingw on its own would export name@N, which the loader does not look up.
talvane_standin(piusb_standin_cdecl piusb_standin.cpp ${piusb_names})
if(TALVANE_32BIT_WINDOWS)
  set(def_file ${CMAKE_CURRENT_BINARY_DIR}/piusb_standin_stdcall.def)
  set(def_text "EXPORTS\n")
  foreach(decorated ${piusb_decorated_names})
    string(REGEX REPLACE "^_" "" mingw_name "${decorated}")
    string(APPEND def_text "  ${decorated} = ${mingw_name}\n")
  endforeach()
  file(CONFIGURE OUTPUT ${def_file} CONTENT "${def_text}" @ONLY)
  talvane_standin(piusb_standin_stdcall piusb_standin.cpp ${piusb_decorated_names})
  target_sources(piusb_standin_stdcall PRIVATE ${def_file})
  target_compile_definitions(piusb_standin_stdcall PRIVATE TALVANE_PIUSB_STANDIN_DEF_EXPORTS)
else()
  talvane_standin(piusb_standin_stdcall piusb_standin.cpp ${piusb_names})
endif()
target_compile_definitions(piusb_standin_stdcall PRIVATE TALVANE_PIUSB_STANDIN_STDCALL)

set(TALVANE_PIUSB_STANDIN_CDECL_DLL ${TALVANE_STANDIN_DIR}/piusb_standin_cdecl.dll)
set(TALVANE_PIUSB_STANDIN_STDCALL_DLL ${TALVANE_STANDIN_DIR}/piusb_standin_stdcall.dll)
set(TALVANE_BOARD_STANDIN_DLL ${TALVANE_STANDIN_DIR}/board_library_standin.dll)
set(TALVANE_BOARD_STANDIN_LACKING_DLL ${TALVANE_STANDIN_DIR}/board_library_standin_lacking.dll)
