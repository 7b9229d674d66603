# Installation layout, manual pages, systemd units, the generated keyword reference and the
# Debian package (cpack -G DEB), with the tests that keep them honest.
#
#   bin/                     talvane, talvane-ctl, talvane-peer, talvane-debugview, skyscan-sim
#   share/talvane/examples/  the example station directories and TalvaneSim.txt
#   share/doc/talvane/       README, operator's guide, keyword and operations references, udev example
#   share/man/man1/          one page per program, made from its --help
#   lib/systemd/{system,user}/talvane.service, lib/sysusers.d/talvane.conf

# Instrumented fuzzing builds are never installed or packaged.
if(TALVANE_BUILD_FUZZ)
  return()
endif()

include(GNUInstallDirs)
include(${CMAKE_CURRENT_LIST_DIR}/TalvaneUnits.cmake)

set(TALVANE_DOC_INSTALL_DIR ${CMAKE_INSTALL_DATADIR}/doc/talvane)
set(TALVANE_EXAMPLES_INSTALL_DIR ${CMAKE_INSTALL_DATADIR}/talvane/examples)

# Program and the one-line summary of its manual page; the rest of the page is its --help.
set(TALVANE_PROGRAMS
  "talvane|runs the apparatus of an optical observing station"
  "talvane-ctl|asks the running Talvane to do one thing and waits for the outcome"
  "talvane-peer|plays a process of the station's suite on the shared message area"
  "talvane-debugview|prints the debug area of the running Talvane"
  "skyscan-sim|plays a SkyScan pointing head on a pseudo-terminal")

set(installed_programs)
set(see_also)
foreach(entry ${TALVANE_PROGRAMS})
  string(REPLACE "|" ";" entry "${entry}")
  list(GET entry 0 program)
  if(TARGET ${program})
    list(APPEND installed_programs ${program})
    list(APPEND see_also "${program}(1)")
  endif()
endforeach()
install(TARGETS ${installed_programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/ DESTINATION ${TALVANE_EXAMPLES_INSTALL_DIR})
install(FILES
  ${PROJECT_SOURCE_DIR}/README.md
  ${PROJECT_SOURCE_DIR}/docs/operators-guide.md
  ${PROJECT_SOURCE_DIR}/docs/control-file-keywords.md
  ${PROJECT_SOURCE_DIR}/docs/operations.md
  DESTINATION ${TALVANE_DOC_INSTALL_DIR})
install(FILES ${PROJECT_SOURCE_DIR}/packaging/udev/99-talvane.rules
  DESTINATION ${TALVANE_DOC_INSTALL_DIR}/examples)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/sysusers-talvane.conf
  DESTINATION lib/sysusers.d RENAME talvane.conf)

# --- Manual pages ------------------------------------------------------------------------
set(man_pages)
set(man_page_checks)
foreach(entry ${TALVANE_PROGRAMS})
  string(REPLACE "|" ";" entry "${entry}")
  list(GET entry 0 program)
  list(GET entry 1 summary)
  if(NOT TARGET ${program})
    continue()
  endif()
  set(others ${see_also})
  list(REMOVE_ITEM others "${program}(1)")
  set(page ${CMAKE_BINARY_DIR}/man/${program}.1)
  add_custom_command(OUTPUT ${page} ${page}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
    COMMAND ${PROJECT_SOURCE_DIR}/packaging/help-to-man.sh $<TARGET_FILE:${program}> ${program}
            ${PROJECT_VERSION} ${summary} ${page} ${others}
    COMMAND gzip -9nkf ${page}
    DEPENDS ${program} ${PROJECT_SOURCE_DIR}/packaging/help-to-man.sh
    COMMENT "Manual page ${program}(1) from ${program} --help"
    VERBATIM)
  list(APPEND man_pages ${page})
  list(APPEND man_page_checks $<TARGET_FILE:${program}> ${page})
  install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()
add_custom_target(man-pages ALL DEPENDS ${man_pages})

# --- systemd units -----------------------------------------------------------------------
# Rendered at install time, so that ExecStart names the program where it was installed
# (cpack installs with its own prefix).
set(unit_template ${PROJECT_SOURCE_DIR}/packaging/systemd/talvane.service.in)
install(CODE "
  include(\"${CMAKE_CURRENT_LIST_DIR}/TalvaneUnits.cmake\")
  set(units \"${CMAKE_BINARY_DIR}/units-install\")
  talvane_render_units(\"${unit_template}\" \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\"
                       \"\${CMAKE_INSTALL_PREFIX}/${TALVANE_DOC_INSTALL_DIR}\" \"\${units}\")
  file(INSTALL \"\${units}/system/talvane.service\" DESTINATION \"\${CMAKE_INSTALL_PREFIX}/lib/systemd/system\")
  file(INSTALL \"\${units}/user/talvane.service\" DESTINATION \"\${CMAKE_INSTALL_PREFIX}/lib/systemd/user\")
")

# The same units with the build tree's program, for systemd-analyze verify.
talvane_render_units(${unit_template} "\$<TARGET_FILE_DIR:talvane>"
  "${PROJECT_SOURCE_DIR}/docs" ${CMAKE_BINARY_DIR}/units-verify/template)
foreach(scope system user)
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/units-verify/${scope}/talvane.service
    INPUT ${CMAKE_BINARY_DIR}/units-verify/template/${scope}/talvane.service)
endforeach()

# --- Keyword reference -------------------------------------------------------------------
# talvane-docgen writes docs/control-file-keywords.md from the keyword table and, with
# --operations, docs/operations.md from the operation table; the committed copies are checked
# against it by tests, and `docs-keywords` and `docs-operations` rewrite them.
add_executable(talvane-docgen ${PROJECT_SOURCE_DIR}/src/tools/talvane_docgen.cpp)
target_link_libraries(talvane-docgen PRIVATE talvane_core)
add_custom_target(docs-keywords
  COMMAND talvane-docgen > ${CMAKE_BINARY_DIR}/control-file-keywords.md
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_BINARY_DIR}/control-file-keywords.md
          ${PROJECT_SOURCE_DIR}/docs/control-file-keywords.md
  COMMENT "Writing docs/control-file-keywords.md from the keyword table")
add_custom_target(docs-operations
  COMMAND talvane-docgen --operations > ${CMAKE_BINARY_DIR}/operations.md
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_BINARY_DIR}/operations.md ${PROJECT_SOURCE_DIR}/docs/operations.md
  COMMENT "Writing docs/operations.md from the operation table")

# --- Debian package ----------------------------------------------------------------------
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME talvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_CONTACT "Talvane developers <talvane@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "apparatus control for an optical observing station")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "Talvane runs the pointing head, filter changers, scene selector, optical
extender, USB shutters and relays, colour filter wheel and data-acquisition
board of a station, on request of the other processes of its suite and from
its Qt window, or headless under systemd. Without hardware it runs against a
simulated station; example station directories are included.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
# Depends: the packages of the shared libraries the programs load (dpkg-shlibdeps), i.e. Qt 6
# widgets and libfli when they were built in. The window also needs a Qt platform plugin.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
if(TALVANE_BUILD_GUI)
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS qt6-qpa-plugins)
endif()
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/packaging/deb/postinst)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)

# --- Tests -------------------------------------------------------------------------------
if(TALVANE_BUILD_TESTS)
  add_test(NAME docs_keywords_current
    COMMAND sh -c "\"$1\" | diff -u \"$2\" - || { echo \"out of date: cmake --build BUILD --target docs-keywords\"; exit 1; }" sh $<TARGET_FILE:talvane-docgen>
            ${PROJECT_SOURCE_DIR}/docs/control-file-keywords.md)
  set_tests_properties(docs_keywords_current PROPERTIES LABELS "docs;process")
  add_test(NAME docs_operations_current
    COMMAND sh -c "\"$1\" --operations | diff -u \"$2\" - || { echo \"out of date: cmake --build BUILD --target docs-operations\"; exit 1; }" sh $<TARGET_FILE:talvane-docgen>
            ${PROJECT_SOURCE_DIR}/docs/operations.md)
  set_tests_properties(docs_operations_current PROPERTIES LABELS "docs;process")

  add_test(NAME man_pages_format
    COMMAND ${PROJECT_SOURCE_DIR}/packaging/test-man-pages.sh ${man_page_checks})
  set_tests_properties(man_pages_format PROPERTIES LABELS "docs;process" SKIP_RETURN_CODE 77)
  # The same check on a help text full of what roff would take for its own.
  set(awkward ${PROJECT_SOURCE_DIR}/packaging/test-fixtures/awkward-help.sh)
  add_test(NAME man_page_of_awkward_help
    COMMAND sh -c "\"$1\" \"$2\" awkward 1 \"an awkward help text\" \"$3\" && \"$4\" \"$2\" \"$3\""
            sh ${PROJECT_SOURCE_DIR}/packaging/help-to-man.sh ${awkward} ${CMAKE_BINARY_DIR}/man/awkward.1
            ${PROJECT_SOURCE_DIR}/packaging/test-man-pages.sh)
  set_tests_properties(man_page_of_awkward_help PROPERTIES LABELS "docs;integration" SKIP_RETURN_CODE 77)

  add_test(NAME systemd_units_verify
    COMMAND ${PROJECT_SOURCE_DIR}/packaging/test-units.sh ${CMAKE_BINARY_DIR}/units-verify
            ${CMAKE_BINARY_DIR}/units-verify/scratch)
  set_tests_properties(systemd_units_verify PROPERTIES LABELS "package;integration" SKIP_RETURN_CODE 77)

  add_test(NAME package_installs_and_runs
    COMMAND ${PROJECT_SOURCE_DIR}/packaging/test-package.sh ${CMAKE_BINARY_DIR}
            ${CMAKE_BINARY_DIR}/package-test)
  set_tests_properties(package_installs_and_runs PROPERTIES LABELS "package;process" TIMEOUT 180
    SKIP_RETURN_CODE 77)
endif()
