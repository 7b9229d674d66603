#pragma once
// The USB shutters and relays through the PiUsb library, loaded at run time by file name
// (piusb_calls.h lists every call it resolves). When the library or one of its calls cannot be
// loaded, a stand-in connects no device, so that start-up shows every shutter and relay
// unavailable and runs on.

#include <memory>
#include <string>

#include "vendor/piusb_library.h"

namespace talvane {

// The result of every state call of a PiUsb library that could not be loaded.
constexpr std::int32_t kPiUsbLibraryMissing = -1;

struct UsbLibrary {
    std::unique_ptr<PiUsbLibrary> library;  // never null
    bool real = false;                      // false: the stand-in of a missing library
    // "PiUsb.dll"; for a missing one, why: "PiUsb.dll: no function piGetRelayStates".
    std::string detail;
    // The file the system loaded, as a full path; empty when none was (a library lacking a
    // call was loaded and is named here, though it is not used). The library has no version call.
    std::string file{};
};

// "PiUsb.dll" on Windows; empty where the vendor has none (Linux).
std::string defaultUsbLibraryName();

// The library at `path`, with every call resolved (in a 32-bit build by its plain or its
// stdcall-decorated name). Loading it connects no device.
UsbLibrary loadUsbLibrary(const std::string& path);

}  // namespace talvane
