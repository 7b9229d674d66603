#pragma once
// The board library's C calls, as the vendor's SDK publishes them, for a library loaded at run
// time ("OLDAAPI32.dll" in a 32-bit Windows build, "OLDAAPI64.dll" in a 64-bit one, or the file
// the operator names). TALVANE_OPEN_LAYERS_CALLS is the one table of the calls: the name the
// library exports, the result and the arguments in the vendor's order. The loader resolves every
// row by its name, and a stand-in library is checked against the same rows; a station that finds
// a name or an argument wrong corrects it here, in one place.
//
// Types: results are 32-bit unsigned status codes (0 success); device and subsystem handles are
// pointer-sized; channels, types, elements, capabilities and setting values are 32-bit unsigned;
// single values 32-bit signed; frequencies, widths, voltages and gains doubles; texts 8-bit.
// Calls and callbacks use the Windows API convention (stdcall in a 32-bit build; 64-bit Windows
// and Linux have one convention). Callbacks return a Windows BOOL: nonzero to go on.

#include <cstdint>

#if defined(_WIN32)
#define TALVANE_OL_CALL __stdcall
#else
#define TALVANE_OL_CALL
#endif

namespace talvane::oldaapi {

using Status = std::uint32_t;
using Handle = void*;              // a device (HDEV) or a subsystem (HDASS)
using Uint = std::uint32_t;
using Value = std::int32_t;
using Bool = int;                  // the Windows BOOL
using User = std::intptr_t;        // the callbacks' pointer-sized user value (LPARAM)

// (board name, driver name, user)
using BoardCallback = Bool(TALVANE_OL_CALL*)(const char* boardName, const char* driverName, User user);
// (board name, subsystem type, element, user)
using SubsystemCallback = Bool(TALVANE_OL_CALL*)(const char* boardName, Uint type, Uint element, User user);
// (capability, value 1, value 2, user): a range gives its maximum then its minimum, a gain the gain first.
using CapCallback = Bool(TALVANE_OL_CALL*)(Uint capability, double first, double second, User user);

}  // namespace talvane::oldaapi

// X(name, (argument types)): every call has the result oldaapi::Status.
#define TALVANE_OPEN_LAYERS_CALLS(X)                                                          \
    X(olDaEnumBoards, (BoardCallback callback, User user))                                    \
    X(olDaInitialize, (const char* name, Handle* device))                                     \
    X(olDaTerminate, (Handle device))                                                         \
    X(olDaGetVersion, (char* text, Uint size))                                                \
    X(olDaGetDriverVersion, (Handle device, char* text, Uint size))                           \
    X(olDaGetErrorString, (Status status, char* text, Uint size))                             \
    X(olDaEnumSubSystems, (Handle device, SubsystemCallback callback, User user))             \
    X(olDaGetDASS, (Handle device, Uint type, Uint element, Handle* subsystem))               \
    X(olDaReleaseDASS, (Handle subsystem))                                                    \
    X(olDaGetSSCaps, (Handle subsystem, Uint capability, Uint* value))                        \
    X(olDaEnumSSCaps, (Handle subsystem, Uint capability, CapCallback callback, User user))   \
    X(olDaSetDataFlow, (Handle subsystem, Uint flow))                                         \
    X(olDaSetChannelType, (Handle subsystem, Uint type))                                      \
    X(olDaSetEncoding, (Handle subsystem, Uint encoding))                                     \
    X(olDaSetRange, (Handle subsystem, double maximum, double minimum))                       \
    X(olDaGetRange, (Handle subsystem, double* maximum, double* minimum))                     \
    X(olDaSetChannelFilter, (Handle subsystem, Uint channel, double hertz))                   \
    X(olDaGetChannelFilter, (Handle subsystem, Uint channel, double* hertz))                  \
    X(olDaConfig, (Handle subsystem))                                                         \
    X(olDaGetSingleValue, (Handle subsystem, Value* value, Uint channel, double gain))         \
    X(olDaPutSingleValue, (Handle subsystem, Value value, Uint channel, double gain))          \
    X(olDaSetCTMode, (Handle subsystem, Uint mode))                                           \
    X(olDaSetClockSource, (Handle subsystem, Uint source))                                    \
    X(olDaSetPulseType, (Handle subsystem, Uint type))                                        \
    X(olDaSetCascadeMode, (Handle subsystem, Uint mode))                                      \
    X(olDaSetGateType, (Handle subsystem, Uint gate))                                         \
    X(olDaSetClockFrequency, (Handle subsystem, double hertz))                                \
    X(olDaSetExternalClockDivider, (Handle subsystem, Uint divider))                          \
    X(olDaSetPulseWidth, (Handle subsystem, double percent))                                  \
    X(olDaGetClockFrequency, (Handle subsystem, double* hertz))                               \
    X(olDaGetPulseWidth, (Handle subsystem, double* percent))                                 \
    X(olDaStart, (Handle subsystem))                                                          \
    X(olDaStop, (Handle subsystem))

namespace talvane::oldaapi {

// One function pointer type per call: oldaapi::olDaInitializeFn and so on.
#define TALVANE_OL_FUNCTION_TYPE(name, arguments) using name##Fn = Status(TALVANE_OL_CALL*) arguments;
TALVANE_OPEN_LAYERS_CALLS(TALVANE_OL_FUNCTION_TYPE)
#undef TALVANE_OL_FUNCTION_TYPE

// One pointer per call, named as the library exports it.
struct Functions {
#define TALVANE_OL_MEMBER(name, arguments) name##Fn name = nullptr;
    TALVANE_OPEN_LAYERS_CALLS(TALVANE_OL_MEMBER)
#undef TALVANE_OL_MEMBER
};

}  // namespace talvane::oldaapi
