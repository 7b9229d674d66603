#pragma once
// The data-acquisition board through the vendor's library, loaded at run time by file name
// (open_layers_calls.h lists every call it resolves). When the library or one of its calls
// cannot be loaded, a stand-in finds no board and answers every call with
// kDaqLibraryMissing, so that start-up reports the board absent and runs on.

#include <memory>
#include <string>

#include "vendor/daq_library.h"

namespace talvane {

// The status of every call of a board library that could not be loaded.
constexpr DaqStatus kDaqLibraryMissing = -1;

// The board library behind a station without simulation, and what the operator is told.
struct BoardLibrary {
    std::unique_ptr<DaqLibrary> library;  // never null
    bool real = false;                    // false: the stand-in of a missing library
    // "OLDAAPI64.dll, Open Layers 7.8.5"; for a missing one, why:
    // "OLDAAPI32.dll: no function olDaGetChannelFilter".
    std::string detail;
    // The file the system loaded, as a full path; empty when none was (a library lacking a
    // call was loaded and is named here, though it is not used).
    std::string file{};
    std::string version{};  // the library's version text; empty when it gives none
};

// The library loaded when none is named: "OLDAAPI32.dll" in a 32-bit Windows build,
// "OLDAAPI64.dll" in a 64-bit one; empty where the vendor has none (Linux).
std::string defaultBoardLibraryName();

// The library at `path` (a bare name is looked for where the system looks for libraries),
// with every call resolved. Loading it opens no board.
BoardLibrary loadBoardLibrary(const std::string& path);

}  // namespace talvane
