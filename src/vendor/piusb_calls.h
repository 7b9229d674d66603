#pragma once
// The PiUsb library's C calls, for a library loaded at run time ("PiUsb.dll", or the file the
// operator names). TALVANE_PIUSB_CALLS is the one table of them: the exported name, the
// result, the arguments in the library's order, and the bytes of arguments (the N of the
// stdcall-decorated name `_name@N` a 32-bit library may export instead). The library's calling
// convention is not published: the loader calls it so that either convention is safe.

#include <cstdint>

namespace talvane::piusbapi {

using Handle = void*;
using Int = std::int32_t;

}  // namespace talvane::piusbapi

// X(name, result, (argument types), argument bytes in a 32-bit build)
#define TALVANE_PIUSB_CALLS(X)                                                  \
    X(piConnectShutter, Handle, (Int* errorState, Int serialNumber), 8)         \
    X(piSetShutterState, Int, (Int state, Handle device), 8)                    \
    X(piGetShutterState, Int, (Int* state, Handle device), 8)                   \
    X(piConnectRelay, Handle, (Int* errorState, Int serialNumber), 8)           \
    X(piGetRelayStates, Int, (Int* stateWord, Handle device), 8)                \
    X(piSetRelayStates, Int, (Int stateWord, Handle device), 8)
