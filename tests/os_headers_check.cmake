cmake_minimum_required(VERSION 3.22)
# The station logic is one source for Linux and Windows: only src/platform (and the window front
# ends, src/gui_win32 among them, and the tools) may include a header of one operating system or call the POSIX functions
# that come in through other headers. Run as: cmake -DSOURCE_DIR=<repo> -P os_headers_check.cmake
# skyscan_pty.cpp is the Linux-only pseudo-terminal of skyscan-sim.

set(allowed "/src/(platform|gui|gui_win32|tools)/|/src/sim/skyscan_pty\\.cpp$")
set(os_headers "(unistd|windows|winbase|io|direct|process|fcntl|poll|termios|signal|pthread|mqueue|semaphore|dlfcn|dirent|pwd|grp|spawn|(sys|linux|netinet|arpa)/[a-z_]+)\\.h")
set(posix_calls "(^|[^A-Za-z0-9_.>])(getpid|getppid|getcwd|chdir|gmtime_r|localtime_r|sigtimedwait|sigprocmask|pthread_sigmask|mkfifo|mkdtemp|setenv|unsetenv|tzset|usleep|ftruncate|shm_open|mq_open|::open|::close|::read|::write) *\\(")

file(GLOB_RECURSE sources ${SOURCE_DIR}/src/*.cpp ${SOURCE_DIR}/src/*.h)
set(offenders)
foreach(source ${sources})
  if(source MATCHES "${allowed}")
    continue()
  endif()
  file(STRINGS ${source} lines REGEX "^[ \t]*#[ \t]*include[ \t]*<${os_headers}>|${posix_calls}")
  foreach(line ${lines})
    string(STRIP "${line}" line)
    if(NOT line MATCHES "^//")
      file(RELATIVE_PATH name ${SOURCE_DIR} ${source})
      list(APPEND offenders "${name}: ${line}")
    endif()
  endforeach()
endforeach()
if(offenders)
  list(JOIN offenders "\n  " text)
  message(FATAL_ERROR "operating-system calls outside src/platform:\n  ${text}")
endif()
