# The SkyScan head end to end under wine: talvane.exe on the SkyScan example station, its
# serial port a COM name of the prefix linked to skyscan-sim's pseudo-terminal, and
# talvane-peer.exe as the coordinator (skyscan_e2e.py). skyscan-sim is a Linux program:
# scripts/test-windows.sh builds it for the host and names it here.
set(TALVANE_HOST_SKYSCAN_SIM "" CACHE FILEPATH
  "skyscan-sim built for the host, for the Windows end-to-end tests (scripts/test-windows.sh sets it)")
if(TALVANE_HOST_SKYSCAN_SIM AND Python3_FOUND AND TARGET talvane-peer)
  foreach(case PointingHead StalledLine)
    add_test(NAME SkyScanE2E.${case}
      COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/skyscan_e2e.py
              --bin-dir $<TARGET_FILE_DIR:talvane> --source-dir ${PROJECT_SOURCE_DIR}
              --wine-run ${PROJECT_SOURCE_DIR}/scripts/wine-run.sh
              --skyscan-sim ${TALVANE_HOST_SKYSCAN_SIM} ${case})
    set_tests_properties(SkyScanE2E.${case} PROPERTIES TIMEOUT 300 LABELS "windows;e2e"
      FAIL_REGULAR_EXPRESSION "FAILED")
  endforeach()
endif()
