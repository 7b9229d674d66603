# The native window (dialogs 102 and 100) made in-process and pressed by id, under wine on the
# virtual display scripts/test-windows.sh runs the tests on. One wine process for the file: its
# cases run one after another, each on its own dialog.
add_executable(talvane_win32_gui_tests ${CMAKE_CURRENT_LIST_DIR}/gui/main_dialog_win32_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gui/window_view_contract_win32_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gui/window_operator_contract_win32_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gui/front_end_clipboard_win32_test.cpp
  ${PROJECT_SOURCE_DIR}/tests/test_main.cpp)
target_link_libraries(talvane_win32_gui_tests PRIVATE talvane_gui_win32 talvane_gui_win32_resources GTest::gtest)
talvane_test_program(talvane_win32_gui_tests)
target_include_directories(talvane_win32_gui_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_compile_definitions(talvane_win32_gui_tests PRIVATE TALVANE_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
add_test(NAME Win32Window COMMAND talvane_win32_gui_tests)
# It sets the system clipboard, which the whole prefix shares (see ClipboardWin32).
set_tests_properties(Win32Window PROPERTIES TIMEOUT 120 LABELS windows ENVIRONMENT "TZ=UTC"
  RESOURCE_LOCK wine_clipboard)
