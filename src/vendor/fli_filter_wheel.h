#pragma once
// The colour filter wheel through the real FLI library. A Linux build made with
// TALVANE_HAVE_LIBFLI calls Debian's libfli (header <libfli.h>, libfli.so.2) as linked in;
// the Windows build loads libfli.dll when the wheel is wanted; either loads a library the
// operator names instead. When there is no library (not in this build, not found, or lacking
// a call), a stand-in lists no wheel and answers every call with kFliLibraryMissing, so that
// start-up reports 0 wheels and runs on.

#include <cerrno>
#include <memory>
#include <string>

#include "vendor/filter_wheel_library.h"

namespace talvane {

constexpr FliStatus kFliLibraryMissing = -ENOSYS;

// The library behind --wheel=fli, and what the operator is told about it.
struct FliWheelLibrary {
    std::unique_ptr<FilterWheelLibrary> library;  // never null
    bool real = false;                            // false: the stand-in of a missing library
    // "FLI library libfli", "FLI library C:\FLI\libfli.dll"; for a missing one, why.
    std::string detail;
    // The file the system loaded, as a full path; empty when none was, or when the library is
    // linked in (a library lacking a call was loaded and is named here, though it is not used).
    std::string file{};
    std::string version{};  // FLIGetLibVersion's text; empty when it gives none
};

// True when this build calls the real library linked in (Linux with libfli-dev).
bool fliLibraryBuiltIn();
// The library loaded when none is named ("libfli.dll" on Windows); empty when the build links
// it in or has none.
std::string defaultFliLibraryName();
// The library at `libraryPath`, or with an empty path the build's own (linked in, or loaded by
// its default name). Loading it opens no device.
FliWheelLibrary makeFliFilterWheel(const std::string& libraryPath = {});

}  // namespace talvane
