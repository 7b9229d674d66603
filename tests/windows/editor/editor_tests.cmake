# The native axis data editor (dialog 130) in a test program of its own, run under wine on the
# test run's virtual display: its resource script carries the dialog's template as the
# programs do. One case also needs skyscan-sim: skyscan_editor_fixture.py starts the host
# simulator, links a COM name of the prefix to its terminal and runs that case.
set(EDITOR_TEST_DIR ${CMAKE_CURRENT_LIST_DIR})
add_executable(talvane_win32_editor_tests ${EDITOR_TEST_DIR}/axis_data_edit_dlg_win32_test.cpp
  ${EDITOR_TEST_DIR}/axis_data_edit_test.rc ${PROJECT_SOURCE_DIR}/tests/test_main.cpp)
target_link_libraries(talvane_win32_editor_tests PRIVATE talvane_gui_win32 GTest::gtest)
talvane_test_program(talvane_win32_editor_tests)
# The test's script finds the template in src/gui_win32 and the manifest beside itself (the
# resource compiler looks up files on the include path).
target_include_directories(talvane_win32_editor_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests
  ${PROJECT_SOURCE_DIR}/src/gui_win32 ${EDITOR_TEST_DIR})
set_source_files_properties(${EDITOR_TEST_DIR}/axis_data_edit_test.rc PROPERTIES
  OBJECT_DEPENDS "${EDITOR_TEST_DIR}/editor_test.manifest;${PROJECT_SOURCE_DIR}/src/gui_win32/axis_data_edit_dlg.rc;${PROJECT_SOURCE_DIR}/src/gui_win32/axis_data_edit_ids.h")

set(EDITOR_WITH_HEAD "AxisDataEditDlgWin32Test.RoundTripWithSkyScanSimThroughTheComLink")
gtest_discover_tests(talvane_win32_editor_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
  TEST_FILTER "-${EDITOR_WITH_HEAD}" PROPERTIES TIMEOUT 180 LABELS windows ENVIRONMENT "TZ=UTC")
if(TALVANE_HOST_SKYSCAN_SIM AND Python3_FOUND)
  add_test(NAME AxisDataEditDlgWin32.RoundTripWithSkyScanSim
    COMMAND ${Python3_EXECUTABLE} ${EDITOR_TEST_DIR}/skyscan_editor_fixture.py ${TALVANE_HOST_SKYSCAN_SIM}
            ${PROJECT_SOURCE_DIR}/scripts/wine-run.sh $<TARGET_FILE:talvane_win32_editor_tests>
            --gtest_filter=${EDITOR_WITH_HEAD})
  set_tests_properties(AxisDataEditDlgWin32.RoundTripWithSkyScanSim PROPERTIES TIMEOUT 300
    LABELS "windows;e2e" ENVIRONMENT "TZ=UTC"
    FAIL_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
endif()
