# The axis data editor's native dialog (dialog 130), included by cmake/Windows.cmake. A
# library of its own for now; the window's other dialogs may join it. Its template is not in
# the library (a static library's resources never reach the program): each program's
# resource script #includes axis_data_edit_dlg.rc, with this directory on its include path.
enable_language(RC)
set(TALVANE_GUI_WIN32_DIR ${PROJECT_SOURCE_DIR}/src/gui_win32)
add_library(talvane_gui_win32_editor STATIC ${TALVANE_GUI_WIN32_DIR}/axis_data_edit_dlg_win32.cpp)
target_link_libraries(talvane_gui_win32_editor PUBLIC talvane_core user32 gdi32)
