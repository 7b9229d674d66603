# The installer under wine. The package step makes talvane-VERSION-win64.exe with cpack (NSIS)
# from this build, as a test fixture, so that `ctest --preset windows` alone builds it; the
# test then installs it silently into the prefix with a station folder, checks what it installed
# (talvane.exe on an installed example, the Start-menu entry's folder), installs it again over
# itself and uninstalls it (installer_test.py).
find_package(Python3 COMPONENTS Interpreter)
find_program(TALVANE_MAKENSIS makensis)
if(Python3_FOUND AND TALVANE_MAKENSIS)
  set(package_dir ${CMAKE_BINARY_DIR}/package)
  add_test(NAME WindowsInstaller.Package
    COMMAND ${CMAKE_CPACK_COMMAND} -G NSIS --config ${CMAKE_BINARY_DIR}/CPackConfig.cmake -B ${package_dir})
  set_tests_properties(WindowsInstaller.Package PROPERTIES TIMEOUT 300 LABELS "windows;package"
    FIXTURES_SETUP windows_installer)
  add_test(NAME WindowsInstaller.InstallCheckUninstall
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/installer_test.py
            ${PROJECT_SOURCE_DIR}/scripts/wine-run.sh ${package_dir})
  set_tests_properties(WindowsInstaller.InstallCheckUninstall PROPERTIES TIMEOUT 600 LABELS "windows;package"
    FIXTURES_REQUIRED windows_installer)
else()
  message(WARNING "makensis not found (Debian package nsis): the Windows installer is not tested")
endif()
