# The Windows installer: `cpack --config build/windows/CPackConfig.cmake` (or the package step
# of the tests) makes talvane-VERSION-win64.exe with CPack's NSIS generator (Debian's nsis
# package provides makensis). It installs, under the folder the operator picks:
#
#   bin\       talvane.exe, talvane-peer.exe, talvane-debugview.exe
#   examples\  the example stations and TalvaneSim.txt
#   docs\      README.md, the operator's guide, the keyword and operations references
#
# with Start-menu entries and an uninstaller (Uninstall.exe). Only the Windows build includes
# this file, so the Linux install rules (cmake/Packaging.cmake) are untouched.

install(TARGETS talvane talvane-peer talvane-debugview RUNTIME DESTINATION bin)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/ DESTINATION examples)
install(FILES
  ${PROJECT_SOURCE_DIR}/README.md
  ${PROJECT_SOURCE_DIR}/docs/operators-guide.md
  ${PROJECT_SOURCE_DIR}/docs/control-file-keywords.md
  ${PROJECT_SOURCE_DIR}/docs/operations.md
  DESTINATION docs)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/images DESTINATION docs)

set(CPACK_GENERATOR NSIS)
set(CPACK_PACKAGE_NAME Talvane)
set(CPACK_PACKAGE_VENDOR Talvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME "talvane-${PROJECT_VERSION}-win64")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "apparatus control for an optical observing station")
set(CPACK_PACKAGE_INSTALL_DIRECTORY Talvane)
set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY Talvane)
set(CPACK_PACKAGE_CONTACT "Talvane developers <talvane@localhost>")
# The debug information of the RelWithDebInfo build stays out of the installed programs.
set(CPACK_STRIP_FILES ON)

set(CPACK_NSIS_PACKAGE_NAME Talvane)
set(CPACK_NSIS_DISPLAY_NAME "Talvane ${PROJECT_VERSION}")
set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64")
# No license page: CPack's own is a placeholder text.
set(CPACK_NSIS_IGNORE_LICENSE_PAGE ON)
set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON)
# A 64-bit installer for 64-bit programs (makensis makes a 32-bit one by default, which a
# 64-bit-only wine cannot run either).
set(CPACK_NSIS_DEFINES "Target amd64-unicode")
# The installer's own compression: LZMA is the smallest and, for these few megabytes, quick.
set(CPACK_NSIS_COMPRESSOR "/SOLID lzma")

# Start menu: Talvane itself, the debug view following the running Talvane, the guide and
# the example stations (CPack adds the uninstaller's entry).
set(CPACK_PACKAGE_EXECUTABLES talvane Talvane)
set(CPACK_NSIS_MENU_LINKS
  "docs\\\\operators-guide.md" "Operator's guide"
  "docs\\\\control-file-keywords.md" "Control file keywords"
  "examples" "Example stations")
set(CPACK_NSIS_CREATE_ICONS_EXTRA
  "CreateShortCut '$SMPROGRAMS\\\\$STARTMENU_FOLDER\\\\Talvane debug view.lnk' '$INSTDIR\\\\bin\\\\talvane-debugview.exe' '--follow'")
set(CPACK_NSIS_DELETE_ICONS_EXTRA
  "Delete '$SMPROGRAMS\\\\$MUI_TEMP\\\\Talvane debug view.lnk'")

include(CPack)
