// The PiUsb library of the USB shutters and relays loaded at run time: which library a start
// loads, a library that cannot be used leaving every device unavailable with the reason in the
// start-up line, and stand-in libraries in either calling convention called correctly. Runs on
// Linux and, cross-built, under wine.

#include <gtest/gtest.h>

#include "support/path_forms.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/station_backends.h"
#include "config/control_parameters.h"
#include "platform/clock.h"
#include "sim/sim_piusb.h"
#include "support/temp_dir.h"
#include "vendor/loaded_piusb_library.h"

namespace talvane {
namespace {

#ifdef _WIN32
const std::string kMissingLibrary = "C:\\no-such-dir\\PiUsb.dll";
const std::string kLibraryWithoutCalls = "kernel32.dll";
#else
const std::string kMissingLibrary = "/no-such-dir/PiUsb.so";
const std::string kLibraryWithoutCalls = "libc.so.6";
#endif

TEST(UsbLibrary, TheLibraryToLoadIsTheNamedOneElseNoneBesideASimulationElseTheBuildsOwn) {
#ifdef _WIN32
    const std::string own = "PiUsb.dll";
#else
    const std::string own;
#endif
    EXPECT_EQ(defaultUsbLibraryName(), own);
    EXPECT_EQ(UsbLibraryToLoad("x.dll", true), "x.dll");
    EXPECT_EQ(UsbLibraryToLoad("", true), "");
    EXPECT_EQ(UsbLibraryToLoad("", false), own);
}

TEST(UsbLibrary, ALibraryThatCannotBeLoadedConnectsNoDeviceAndSaysWhy) {
    for (const auto& [path, detailStart] : std::vector<std::pair<std::string, std::string>>{
             {kMissingLibrary, kMissingLibrary + ": "},
             {kLibraryWithoutCalls, kLibraryWithoutCalls + ": no function piConnectShutter"}}) {
        SCOPED_TRACE(path);
        UsbLibrary usb = loadUsbLibrary(path);
        EXPECT_FALSE(usb.real);
        EXPECT_EQ(usb.detail.rfind(detailStart, 0), 0u) << usb.detail;
        // Not found: nothing to show; found but lacking a call: the file, not used.
        EXPECT_EQ(usb.file.empty(), path == kMissingLibrary) << usb.file;
        SimulatedBackends backends({}, systemClock());
        backends.useUsbLibrary(std::move(usb));
        ControlParameters params;
        params.ShutterName.count = 1;
        const BackendStatus line = backends.describe(params).at(1);
        EXPECT_EQ(line.line().rfind("USB shutters and relays: missing (" + detailStart, 0), 0u) << line.line();
        std::int32_t errorState = 0;
        EXPECT_EQ(backends.piUsbLibrary().piConnectShutter(errorState, 40021), nullptr);
        EXPECT_EQ(errorState, piusb::kNoDevice);
        errorState = 0;
        EXPECT_EQ(backends.piUsbLibrary().piConnectRelay(errorState, 12001), nullptr);
        EXPECT_EQ(errorState, piusb::kNoDevice);
    }
}

#if defined(TALVANE_PIUSB_STANDIN_CDECL) && defined(TALVANE_PIUSB_STANDIN_STDCALL)
using test::systemPath;

// Each stand-in, with a shutter and a relay board plugged in, answers through the loader as
// the simulated devices do: handles, error states, results, and the words and states passed
// each way (an argument out of place meets a bad handle or a wrong state).
TEST(UsbLibrary, EitherCallingConventionIsCalledCorrectly) {
    test::TempDir station;
    std::ofstream(station.file("TalvaneUsbStandIn.txt")) << "shutter 40021 start open\nrelay 12001\n";
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(station.path());  // where the stand-ins read their settings
    for (const std::string& path : {systemPath(TALVANE_PIUSB_STANDIN_CDECL), systemPath(TALVANE_PIUSB_STANDIN_STDCALL)}) {
        SCOPED_TRACE(path);
        UsbLibrary usb = loadUsbLibrary(path);
        ASSERT_TRUE(usb.real) << usb.detail;
        EXPECT_EQ(usb.detail, path);
        // The library has no version call: --check-config says so under its line.
        EXPECT_TRUE(std::filesystem::equivalent(usb.file, path)) << usb.file;
        const BackendStatus status{"USB shutters and relays", BackendStatus::Kind::Real, usb.detail, true, usb.file};
        EXPECT_EQ(status.libraryLine(), "loaded from " + usb.file + ", no version text");
        PiUsbLibrary& pi = *usb.library;

        std::int32_t errorState = -5;
        const PiUsbDevice shutter = pi.piConnectShutter(errorState, 40021);
        EXPECT_EQ(shutter, reinterpret_cast<PiUsbDevice>(SimulatedPiUsb::kFirstHandle));
        EXPECT_EQ(errorState, 0);
        std::int32_t state = -5;
        EXPECT_EQ(pi.piGetShutterState(state, shutter), 0);
        EXPECT_EQ(state, piusb::kShutterOpen);
        EXPECT_EQ(pi.piSetShutterState(7, shutter), SimulatedPiUsb::kBadState);
        EXPECT_EQ(pi.piSetShutterState(piusb::kShutterClosed, shutter), 0);
        EXPECT_EQ(pi.piGetShutterState(state, nullptr), SimulatedPiUsb::kBadHandle);

        errorState = -5;
        EXPECT_EQ(pi.piConnectShutter(errorState, 99), nullptr);
        EXPECT_EQ(errorState, piusb::kNoDevice);
        errorState = -5;
        const PiUsbDevice relays = pi.piConnectRelay(errorState, 12001);
        EXPECT_NE(relays, nullptr);
        EXPECT_EQ(errorState, 0);
        std::int32_t word = -5;
        EXPECT_EQ(pi.piGetRelayStates(word, relays), 0);
        EXPECT_EQ(word, 0);
        EXPECT_EQ(pi.piSetRelayStates(0x5, relays), 0);
        EXPECT_EQ(pi.piSetRelayStates(0x5, nullptr), SimulatedPiUsb::kBadHandle);
    }
    std::filesystem::current_path(before);  // so that the directory can go
}
#endif

}  // namespace
}  // namespace talvane
