# Build options shared by every test program.
#
# Tests are built to check behaviour, not to be fast: compiled with -O1 and line tables only
# (enough for a failure's backtrace; use the debug preset to step through a test), they build
# in about half the time of -O2 -g, and the code under test keeps its own flags. The test
# framework's headers, which every file includes, are parsed once per program.
# ThreadSanitizer must see every thread's synchronisation, the tests' included: its preset
# instruments the test code too.
option(TALVANE_SANITIZE_TEST_CODE "Instrument the test programs' own code too (sanitizer builds)" OFF)

function(talvane_test_program target)
  cmake_parse_arguments(ARG "GMOCK" "" "" ${ARGN})
  target_compile_options(${target} PRIVATE $<$<CONFIG:RelWithDebInfo,Release>:-O1 -g1>)
  # GCC 12 at -O1 takes std::string's own copy in `std::string(a) + b` for an access out of
  # bounds or an overflow (known false positives of that version), dozens of times across the
  # tests.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${target} PRIVATE -Wno-array-bounds -Wno-stringop-overflow)
  endif()
  set(headers <gtest/gtest.h> <chrono> <functional> <map> <memory> <string> <vector>)
  if(ARG_GMOCK)
    list(APPEND headers <gmock/gmock.h>)
  endif()
  target_precompile_headers(${target} PRIVATE ${headers})
  # In the sanitizer build the code under test is instrumented; the tests' own code (mostly
  # the framework's assertion machinery) is not, which makes it compile three times faster.
  # The program is still linked with the sanitizer runtime, which checks every allocation
  # and free the tests make.
  if(NOT TALVANE_SANITIZE_TEST_CODE)
    target_compile_options(${target} PRIVATE -fno-sanitize=all)
    # What the tests' own code can no longer see from the compiler: whose allocator runs.
    if(CMAKE_CXX_FLAGS MATCHES "-fsanitize=")
      target_compile_definitions(${target} PRIVATE TALVANE_SANITIZER_RUNTIME=1)
    endif()
  endif()
endfunction()
