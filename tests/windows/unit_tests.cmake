# The core's unit tests (tests/unit), cross-built and run under wine like the platform tests.
# The same sources as on Linux; a case that only makes sense on one system says so in its
# file (#ifndef _WIN32 with the reason, or a skip).
set(TALVANE_TESTS_DIR ${PROJECT_SOURCE_DIR}/tests)

file(GLOB UNIT_TEST_WIN_SOURCES CONFIGURE_DEPENDS ${TALVANE_TESTS_DIR}/unit/*.cpp)
# Whole files that test Linux mechanisms, whose Win32 twins have their own tests in this
# folder: the POSIX named objects (futex words, robust mutexes, /dev/shm files and their
# owners), the serial port on a pseudo-terminal and the systemd notifications. And files that run
# talvane-peer as a Linux process.
foreach(linux_only platform_ipc named_event single_instance_failure skyscan_serial_port service_notify
                   message_area_peer ephemeris_peer)
  list(REMOVE_ITEM UNIT_TEST_WIN_SOURCES ${TALVANE_TESTS_DIR}/unit/${linux_only}_test.cpp)
endforeach()

add_executable(talvane_unit_tests ${UNIT_TEST_WIN_SOURCES} ${TALVANE_TESTS_DIR}/test_main.cpp)
target_link_libraries(talvane_unit_tests PRIVATE talvane_core talvane_ctl_logic talvane_peer_logic GTest::gtest GTest::gmock)
talvane_test_program(talvane_unit_tests GMOCK)
target_include_directories(talvane_unit_tests PRIVATE ${TALVANE_TESTS_DIR})
target_compile_definitions(talvane_unit_tests PRIVATE TALVANE_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
# The stand-in FLI library (tests/windows/CMakeLists.txt), on the drive Z: that wine maps to /
# (the test turns the slashes into backslashes).
target_compile_definitions(talvane_unit_tests PRIVATE TALVANE_FAKE_FLI_LIBRARY="Z:${TALVANE_FAKE_FLI_DLL}")
add_dependencies(talvane_unit_tests fake_libfli)
# The same for the board library's stand-in.
target_compile_definitions(talvane_unit_tests PRIVATE TALVANE_BOARD_STANDIN="Z:${TALVANE_BOARD_STANDIN_DLL}"
  TALVANE_PIUSB_STANDIN_CDECL="Z:${TALVANE_PIUSB_STANDIN_CDECL_DLL}"
  TALVANE_PIUSB_STANDIN_STDCALL="Z:${TALVANE_PIUSB_STANDIN_STDCALL_DLL}")
add_dependencies(talvane_unit_tests board_library_standin piusb_standin_cdecl piusb_standin_stdcall)

# A Windows process takes its time zone once, when it starts (wine from TZ): the tests run in
# UTC, and those about a zone's rules run again started in that zone.
set(UNIT_TESTS_IN_OTHER_ZONES "MessageBuildStampTest.*")
gtest_discover_tests(talvane_unit_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
  TEST_FILTER "-${UNIT_TESTS_IN_OTHER_ZONES}"
  PROPERTIES TIMEOUT 120 LABELS windows ENVIRONMENT "TZ=UTC")
foreach(zone_and_filter "America/Denver|MessageBuildStampTest.*"
                        "Europe/Vienna|ProcessTimeReport.*" "America/Denver|ProcessTimeReport.*")
  string(REPLACE "|" ";" zone_and_filter "${zone_and_filter}")
  list(GET zone_and_filter 0 zone)
  list(GET zone_and_filter 1 filter)
  string(REGEX REPLACE "[.]\\*$" "" suite "${filter}")
  string(REGEX REPLACE "[^A-Za-z]" "" zone_word "${zone}")
  add_test(NAME ${suite}.In${zone_word} COMMAND talvane_unit_tests --gtest_filter=${filter})
  # A test that skips (started in another zone than it needs) shows as skipped, not passed.
  set_tests_properties(${suite}.In${zone_word} PROPERTIES TIMEOUT 120 LABELS windows
    ENVIRONMENT "TZ=${zone}" SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
endforeach()
