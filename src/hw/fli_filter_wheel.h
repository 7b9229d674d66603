#pragma once
// The colour filter wheel through the real FLI library: Debian's libfli (header <libfli.h>,
// link library "fli", libfli.so.2). It is called only in a build made with
// TALVANE_HAVE_LIBFLI; any other build gets a stand-in that lists no wheel and answers every
// call with kFliLibraryMissing, so that start-up reports 0 wheels and runs on.

#include <cerrno>
#include <memory>

#include "commands/filter_wheel_library.h"

namespace talvane {

constexpr FliStatus kFliLibraryMissing = -ENOSYS;

// True when this build calls the real library.
bool fliLibraryBuiltIn();
std::unique_ptr<FilterWheelLibrary> makeFliFilterWheel();

}  // namespace talvane
