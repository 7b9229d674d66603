# End-to-end tests under wine: talvane.exe --headless on a copied example station, driven by
# talvane-peer.exe as the coordinator and read by talvane-debugview.exe, each a real process
# started by a host-side driver (e2e/e2e_test.py) through scripts/wine-run.sh.
find_package(Python3 COMPONENTS Interpreter)
if(Python3_FOUND)
  foreach(case RoundTrips DebugView SecondCopyRefused AbandonedMutex ReplyPayloads)
    add_test(NAME EndToEnd.${case}
      COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/e2e/e2e_test.py
              --bin-dir $<TARGET_FILE_DIR:talvane> --source-dir ${PROJECT_SOURCE_DIR}
              --wine-run ${PROJECT_SOURCE_DIR}/scripts/wine-run.sh ${case})
    # Talvane under wine starts in seconds; the driver's own waits are bounded below this.
    set_tests_properties(EndToEnd.${case} PROPERTIES TIMEOUT 300 LABELS "windows;e2e"
      FAIL_REGULAR_EXPRESSION "FAILED")
  endforeach()
endif()
