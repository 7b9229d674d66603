# Tests of the paths the core builds (talvane_core, not only the platform layer), in a program
# of their own; included from CMakeLists.txt right after the glob of *_test.cpp, which gives
# this file's source up to it.
list(REMOVE_ITEM WINDOWS_TEST_SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/paths_win32_test.cpp)

add_executable(talvane_windows_paths_tests paths_win32_test.cpp windows_test_main.cpp)
target_link_libraries(talvane_windows_paths_tests PRIVATE talvane_core GTest::gtest)
talvane_test_program(talvane_windows_paths_tests)
target_include_directories(talvane_windows_paths_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
gtest_discover_tests(talvane_windows_paths_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
  PROPERTIES TIMEOUT 120 LABELS windows)

# talvane.exe started in a station's "Debug" folder reads the control file of the folder above
# ("..\TalvaneControlFile.txt"); the simulation file is the one in the working directory.
set(debug_station ${CMAKE_CURRENT_BINARY_DIR}/station-above-debug)
file(MAKE_DIRECTORY ${debug_station}/Debug)
configure_file(${PROJECT_SOURCE_DIR}/examples/nordal-halden-wheel/TalvaneControlFile.txt
  ${debug_station}/TalvaneControlFile.txt COPYONLY)
configure_file(${PROJECT_SOURCE_DIR}/examples/nordal-halden-wheel/TalvaneSim.txt
  ${debug_station}/Debug/TalvaneSim.txt COPYONLY)
add_test(NAME TalvaneExe.CheckConfigFromADebugFolder COMMAND talvane --check-config
  WORKING_DIRECTORY ${debug_station}/Debug)
set_tests_properties(TalvaneExe.CheckConfigFromADebugFolder PROPERTIES TIMEOUT 120 LABELS windows
  PASS_REGULAR_EXPRESSION "Pointing head type specified by Talvane control file is Halden")
