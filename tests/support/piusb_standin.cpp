// A stand-in for the PiUsb library, loaded by path in the tests (a shared object on Linux, a
// DLL under wine) as a station's PiUsb.dll would be: it exports the library's six calls by
// their names (vendor/piusb_calls.h) and answers from the simulated station's own USB devices,
// set up by "TalvaneUsbStandIn.txt" in the working directory (the simulation file's format; no
// file: the built-in defaults, which plug in no device). Built once with the C convention and
// once (TALVANE_PIUSB_STANDIN_STDCALL) with the Windows API one: the loader must call either
// correctly (they differ only in a 32-bit build). There the stdcall one is built with
// TALVANE_PIUSB_STANDIN_DEF_EXPORTS: its .def file alone names the exports (the decorated
// `_name@N`), which dllexport would add to under mingw's own decoration. Never installed.

#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "sim/sim_piusb.h"
#include "sim/simulation_settings.h"
#include "vendor/piusb_calls.h"

#if defined(TALVANE_PIUSB_STANDIN_DEF_EXPORTS)
#define STANDIN_EXPORT
#elif defined(_WIN32)
#define STANDIN_EXPORT __declspec(dllexport)
#else
#define STANDIN_EXPORT __attribute__((visibility("default")))
#endif
#if defined(TALVANE_PIUSB_STANDIN_STDCALL) && defined(_WIN32)
#define STANDIN_CALL __stdcall
#else
#define STANDIN_CALL
#endif
#define STANDIN_API(result) extern "C" STANDIN_EXPORT talvane::piusbapi::result STANDIN_CALL

using namespace talvane;
using namespace talvane::piusbapi;

namespace {

constexpr const char* kSettingsFile = "TalvaneUsbStandIn.txt";

PiUsbLibrary& devices() {
    static std::once_flag once;
    static std::unique_ptr<SimulatedPiUsb> usb;
    std::call_once(once, [] {
        SimulationSettings settings;
        if (std::filesystem::exists(kSettingsFile)) {
            std::vector<std::string> errors;
            loadSimulationFile(kSettingsFile, settings, errors);
            for (const std::string& e : errors) std::fprintf(stderr, "PiUsb stand-in: %s: %s\n", kSettingsFile, e.c_str());
        }
        usb = makeSimulatedPiUsb(settings, systemClock());
    });
    return *usb;
}

}  // namespace

STANDIN_API(Handle) piConnectShutter(Int* errorState, Int serialNumber) {
    return devices().piConnectShutter(*errorState, serialNumber);
}
STANDIN_API(Int) piSetShutterState(Int state, Handle device) { return devices().piSetShutterState(state, device); }
STANDIN_API(Int) piGetShutterState(Int* state, Handle device) { return devices().piGetShutterState(*state, device); }
STANDIN_API(Handle) piConnectRelay(Int* errorState, Int serialNumber) {
    return devices().piConnectRelay(*errorState, serialNumber);
}
STANDIN_API(Int) piGetRelayStates(Int* stateWord, Handle device) { return devices().piGetRelayStates(*stateWord, device); }
STANDIN_API(Int) piSetRelayStates(Int stateWord, Handle device) { return devices().piSetRelayStates(stateWord, device); }
