#pragma once
// The PiUsb library of the USB shutters and relay boards ("PiUsb.dll"), as the station code
// uses it: the six calls below and nothing more. Backends: the simulated devices (sim/) and
// the library loaded at run time (vendor/loaded_piusb_library.h).
//
// Handles are opaque; null is "no device". Call results are 0 for success and otherwise the
// library's own code, which the station code logs as a number and never translates.

#include <cstdint>

namespace talvane {

using PiUsbDevice = void*;

namespace piusb {
constexpr std::int32_t kSuccess = 0;
constexpr std::int32_t kNoDevice = 1;     // error state of a connect that found no device
constexpr std::int32_t kShutterOpen = 1;  // shutter states; any other value is unknown
constexpr std::int32_t kShutterClosed = 0;
}  // namespace piusb

class PiUsbLibrary {
public:
    virtual ~PiUsbLibrary() = default;

    // A handle for the shutter with this serial number; errorState 1: no such device.
    virtual PiUsbDevice piConnectShutter(std::int32_t& errorState, std::int32_t serialNumber) = 0;
    // state 1 open, 0 closed.
    virtual std::int32_t piSetShutterState(std::int32_t state, PiUsbDevice device) = 0;
    // state 1 open, 0 closed, other values unknown.
    virtual std::int32_t piGetShutterState(std::int32_t& state, PiUsbDevice device) = 0;

    // One handle per relay board; null when the board was not found.
    virtual PiUsbDevice piConnectRelay(std::int32_t& errorState, std::int32_t serialNumber) = 0;
    // Bit n of the word is relay n, 1 = on.
    virtual std::int32_t piGetRelayStates(std::int32_t& stateWord, PiUsbDevice device) = 0;
    // Sets every relay of the board at once.
    virtual std::int32_t piSetRelayStates(std::int32_t stateWord, PiUsbDevice device) = 0;
};

}  // namespace talvane
