#pragma once
// The FLI library's C calls that the colour wheel makes, as function pointer types of our own,
// for a library loaded at run time (libfli.dll on Windows, or one the operator names). The
// Linux build holds every type to Debian's <libfli.h> at compile time (fli_filter_wheel.cpp),
// so that these and the library's own declarations cannot drift apart. flidev_t, flidomain_t
// and flidebug_t are all `long` there.

#include <cstddef>

// The library's calling convention: __stdcall on Windows (the same as the default on x64, but
// named so that the types say what the library's header says), the default elsewhere.
#ifdef _WIN32
#define TALVANE_FLI_CALL __stdcall
#else
#define TALVANE_FLI_CALL
#endif

namespace talvane {

using FliSetDebugLevelFn = long(TALVANE_FLI_CALL*)(char* host, long level);
using FliGetLibVersionFn = long(TALVANE_FLI_CALL*)(char* version, std::size_t length);
using FliListFn = long(TALVANE_FLI_CALL*)(long domain, char*** names);
using FliFreeListFn = long(TALVANE_FLI_CALL*)(char** names);
using FliOpenFn = long(TALVANE_FLI_CALL*)(long* device, char* name, long domain);
using FliGetHWRevisionFn = long(TALVANE_FLI_CALL*)(long device, long* revision);
using FliGetFWRevisionFn = long(TALVANE_FLI_CALL*)(long device, long* revision);
using FliGetFilterCountFn = long(TALVANE_FLI_CALL*)(long device, long* count);
using FliGetFilterPosFn = long(TALVANE_FLI_CALL*)(long device, long* position);
using FliSetFilterPosFn = long(TALVANE_FLI_CALL*)(long device, long position);
using FliGetStepsRemainingFn = long(TALVANE_FLI_CALL*)(long device, long* steps);

// One pointer per call, named as the library exports it.
struct FliFunctions {
    FliSetDebugLevelFn FLISetDebugLevel = nullptr;
    FliGetLibVersionFn FLIGetLibVersion = nullptr;
    FliListFn FLIList = nullptr;
    FliFreeListFn FLIFreeList = nullptr;
    FliOpenFn FLIOpen = nullptr;
    FliGetHWRevisionFn FLIGetHWRevision = nullptr;
    FliGetFWRevisionFn FLIGetFWRevision = nullptr;
    FliGetFilterCountFn FLIGetFilterCount = nullptr;
    FliGetFilterPosFn FLIGetFilterPos = nullptr;
    FliSetFilterPosFn FLISetFilterPos = nullptr;
    FliGetStepsRemainingFn FLIGetStepsRemaining = nullptr;
};

}  // namespace talvane
