# The Windows installer: `cpack --config build/windows/CPackConfig.cmake` (or the package step
# of the tests) makes talvane-VERSION-win64.exe with CPack's NSIS generator (Debian's nsis
# package provides makensis); the 32-bit build (windows-x86) makes talvane-VERSION-win32.exe.
# It installs, under the folder the operator picks:
#
#   bin\       talvane.exe, talvane-ctl.exe, talvane-peer.exe, talvane-debugview.exe
#   examples\  the example stations (their serial ports named as COM ports) and TalvaneSim.txt
#   docs\      README.md, the operator's guide, the keyword and operations references
#
# with Start-menu entries and an uninstaller (Uninstall.exe). The Start-menu entry "Talvane"
# starts Talvane in the station folder, which holds the control file: chosen on a page of its
# own or with /STATION=DIR (cmake/WindowsInstaller.nsh). Only the Windows build includes this
# file, so the Linux install rules (cmake/Packaging.cmake) are untouched.

install(TARGETS talvane talvane-ctl talvane-peer talvane-debugview RUNTIME DESTINATION bin)

# The examples as a Windows station names its ports: the control files' serial port becomes a
# COM port. Copied here at configure time (again whenever an example changes), so that the
# examples themselves stay one set.
set(windows_examples ${CMAKE_BINARY_DIR}/windows-examples)
file(REMOVE_RECURSE ${windows_examples})
file(GLOB_RECURSE example_files RELATIVE ${PROJECT_SOURCE_DIR}/examples ${PROJECT_SOURCE_DIR}/examples/*)
foreach(example ${example_files})
  set(source ${PROJECT_SOURCE_DIR}/examples/${example})
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
  file(READ ${source} text)
  if(example MATCHES "TalvaneControlFile\\.txt$")
    string(REGEX REPLACE "(\nPHCommPort[ \t]+)\"/dev/ttyUSB0\"" "\\1\"COM1\"" text "${text}")
    if(text MATCHES "\nPHCommPort[ \t]+\"/")
      message(FATAL_ERROR "examples/${example}: PHCommPort names a device path with no COM port for Windows")
    endif()
  endif()
  file(WRITE ${windows_examples}/${example} "${text}")
endforeach()
install(DIRECTORY ${windows_examples}/ DESTINATION examples)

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
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "apparatus control for an optical observing station")
set(CPACK_PACKAGE_INSTALL_DIRECTORY Talvane)
set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY Talvane)
set(CPACK_PACKAGE_CONTACT "Talvane developers <talvane@localhost>")
# The debug information of the RelWithDebInfo build stays out of the installed programs.
set(CPACK_STRIP_FILES ON)

set(CPACK_NSIS_PACKAGE_NAME Talvane)
set(CPACK_NSIS_DISPLAY_NAME "Talvane ${PROJECT_VERSION}")
# The installer is of the programs' kind (makensis makes a 32-bit one by default, which a
# 64-bit-only wine cannot run), and installs where Windows keeps programs of that kind.
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(CPACK_PACKAGE_FILE_NAME "talvane-${PROJECT_VERSION}-win32")
  set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES")
  set(CPACK_NSIS_DEFINES "Target x86-unicode")
else()
  set(CPACK_PACKAGE_FILE_NAME "talvane-${PROJECT_VERSION}-win64")
  set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64")
  set(CPACK_NSIS_DEFINES "Target amd64-unicode")
endif()
# No license page: CPack's own is a placeholder text.
set(CPACK_NSIS_IGNORE_LICENSE_PAGE ON)
set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON)
# The installer's own compression: LZMA is the smallest and, for these few megabytes, quick.
set(CPACK_NSIS_COMPRESSOR "/SOLID lzma")

# The station folder (cmake/WindowsInstaller.nsh) takes three additions to CPack's own script,
# made to a copy of it that CPack then finds first: the file included, its page after the
# install folder's, and its start at the top of .onInit (before the uninstaller of an older
# installation, run there, removes the registry key that holds the last choice).
set(nsis_template_source ${CMAKE_ROOT}/Modules/Internal/CPack/NSIS.template.in)
file(READ ${nsis_template_source} nsis_template)
set(nsis_additions
  "@CPACK_NSIS_DEFINES@\n"
  "@CPACK_NSIS_DEFINES@\n!define TALVANE_REGISTRY_KEY \"Software\\@CPACK_PACKAGE_VENDOR@\\@CPACK_PACKAGE_INSTALL_REGISTRY_KEY@\"\n!include \"${CMAKE_CURRENT_LIST_DIR}/WindowsInstaller.nsh\"\n"
  "  !insertmacro MUI_PAGE_DIRECTORY\n"
  "  !insertmacro MUI_PAGE_DIRECTORY\n  !insertmacro TALVANE_STATION_PAGE\n"
  "Function .onInit\n"
  "Function .onInit\n  Call TalvaneStationInit\n")
while(nsis_additions)
  list(POP_FRONT nsis_additions anchor replacement)
  string(FIND "${nsis_template}" "${anchor}" first)
  string(FIND "${nsis_template}" "${anchor}" last REVERSE)
  if(first EQUAL -1 OR NOT first EQUAL last)
    message(FATAL_ERROR "${nsis_template_source}: not once in it: ${anchor}")
  endif()
  string(REPLACE "${anchor}" "${replacement}" nsis_template "${nsis_template}")
endwhile()
file(WRITE ${CMAKE_BINARY_DIR}/nsis-template/NSIS.template.in "${nsis_template}")
set(CPACK_MODULE_PATH ${CMAKE_BINARY_DIR}/nsis-template)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${nsis_template_source})

# Start menu: Talvane in the station folder, the debug view following the running Talvane,
# the guide and the example stations (CPack adds the uninstaller's entry). The working folder
# of a shortcut is the output folder when it is made.
set(CPACK_NSIS_MENU_LINKS
  "docs\\\\operators-guide.md" "Operator's guide"
  "docs\\\\control-file-keywords.md" "Control file keywords"
  "examples" "Example stations")
set(CPACK_NSIS_CREATE_ICONS_EXTRA
  "SetOutPath '$TalvaneStation'
  CreateShortCut '$SMPROGRAMS\\\\$STARTMENU_FOLDER\\\\Talvane.lnk' '$INSTDIR\\\\bin\\\\talvane.exe'
  SetOutPath '$INSTDIR'
  CreateShortCut '$SMPROGRAMS\\\\$STARTMENU_FOLDER\\\\Talvane debug view.lnk' '$INSTDIR\\\\bin\\\\talvane-debugview.exe' '--follow'")
set(CPACK_NSIS_DELETE_ICONS_EXTRA
  "Delete '$SMPROGRAMS\\\\$MUI_TEMP\\\\Talvane.lnk'
  Delete '$SMPROGRAMS\\\\$MUI_TEMP\\\\Talvane debug view.lnk'")
set(CPACK_NSIS_EXTRA_INSTALL_COMMANDS "Call TalvaneStationRemember")

include(CPack)
