# End-to-end tests under wine: talvane.exe --headless on a copied example station, driven by
# talvane-peer.exe as the coordinator (and talvane-ctl.exe as the operator) and read by
# talvane-debugview.exe, each a real process
# started by a host-side driver (e2e/e2e_test.py) through scripts/wine-run.sh.
find_package(Python3 COMPONENTS Interpreter)
if(Python3_FOUND)
  foreach(case RoundTrips WindowRoundTrips DebugView SecondCopyRefused PromptPath AbandonedMutex ReplyPayloads Ctl)
    add_test(NAME EndToEnd.${case}
      COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/e2e/e2e_test.py
              --bin-dir $<TARGET_FILE_DIR:talvane> --source-dir ${PROJECT_SOURCE_DIR}
              --wine-run ${PROJECT_SOURCE_DIR}/scripts/wine-run.sh
              --partner $<TARGET_FILE:talvane_win32_partner> ${case})
    # Talvane under wine starts in seconds; the driver's own waits are bounded below this.
    set_tests_properties(EndToEnd.${case} PROPERTIES TIMEOUT 300 LABELS "windows;e2e"
      FAIL_REGULAR_EXPRESSION "FAILED")
  endforeach()
  # The FLI colour wheel: libfli.dll missing, and the stand-in loaded by path.
  foreach(case NoLibrary FakeLibrary)
    add_test(NAME FliWheelE2E.${case}
      COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/e2e/fli_wheel_test.py
              --bin-dir $<TARGET_FILE_DIR:talvane> --source-dir ${PROJECT_SOURCE_DIR}
              --wine-run ${PROJECT_SOURCE_DIR}/scripts/wine-run.sh --fake-fli ${TALVANE_FAKE_FLI_DLL}
              ${case})
    set_tests_properties(FliWheelE2E.${case} PROPERTIES TIMEOUT 300 LABELS "windows;e2e"
      FAIL_REGULAR_EXPRESSION "FAILED")
  endforeach()
  # The board through its vendor library: the stand-in's replies, libraries that cannot serve,
  # and --check-config naming them.
  foreach(case Payloads DefaultLibraryMissing LackingACall NoBoard CheckConfig)
    add_test(NAME BoardLibraryE2E.${case}
      COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/e2e/board_library_test.py
              --bin-dir $<TARGET_FILE_DIR:talvane> --source-dir ${PROJECT_SOURCE_DIR}
              --wine-run ${PROJECT_SOURCE_DIR}/scripts/wine-run.sh --standin ${TALVANE_BOARD_STANDIN_DLL}
              --standin-lacking ${TALVANE_BOARD_STANDIN_LACKING_DLL}
              --usb-standin ${TALVANE_PIUSB_STANDIN_CDECL_DLL} ${case})
    set_tests_properties(BoardLibraryE2E.${case} PROPERTIES TIMEOUT 300 LABELS "windows;e2e"
      FAIL_REGULAR_EXPRESSION "FAILED")
  endforeach()
endif()

# The tools on their own: their help, the Linux-only test aid refused, no debug area to read.
add_test(NAME TalvanePeerExe.Help COMMAND talvane-peer --help)
set_tests_properties(TalvanePeerExe.Help PROPERTIES TIMEOUT 120 LABELS windows
  PASS_REGULAR_EXPRESSION "Usage: talvane-peer \\[OPTIONS\\]")
add_test(NAME TalvanePeerExe.DieAtWaitingIsLinuxOnly COMMAND talvane-peer --die-at=waiting -e status)
set_tests_properties(TalvanePeerExe.DieAtWaitingIsLinuxOnly PROPERTIES TIMEOUT 120 LABELS windows
  ENVIRONMENT "TALVANE_IPC_NAMESPACE=e2e-die-at-waiting"
  PASS_REGULAR_EXPRESSION "--die-at=waiting is Linux only: it finds the waiting thread in /proc \\(see --help\\)")
# Its help says what Windows does: a named mapping goes with the last program that holds it.
add_test(NAME TalvaneDebugviewExe.HelpSaysTheAreaGoesWithTalvane COMMAND talvane-debugview --help)
set_tests_properties(TalvaneDebugviewExe.HelpSaysTheAreaGoesWithTalvane PROPERTIES TIMEOUT 120 LABELS windows
  PASS_REGULAR_EXPRESSION "It lives only while a[\r\n]+program holds it open: it is gone once Talvane has ended"
  FAIL_REGULAR_EXPRESSION "stays readable after")
add_test(NAME TalvaneDebugviewExe.WithoutTalvane COMMAND talvane-debugview)
set_tests_properties(TalvaneDebugviewExe.WithoutTalvane PROPERTIES TIMEOUT 120 LABELS windows
  ENVIRONMENT "TALVANE_IPC_NAMESPACE=e2e-no-talvane"
  PASS_REGULAR_EXPRESSION "no debug area \"TalvaneDebug\" \\(is Talvane running\\?\\)")
