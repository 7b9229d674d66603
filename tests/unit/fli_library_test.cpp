// The FLI library loaded at run time: the loader's errors, a library that cannot be used (not
// there, or lacking a call) leaving the wheel absent with the reason in the start-up line,
// and a stand-in library (tests/support/fake_libfli.cpp) driven through the real backend.
// Runs on Linux and, cross-built, under wine.

#include <gtest/gtest.h>

#include "support/captured_log.h"
#include "support/path_forms.h"

#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "app/station_backends.h"
#include "commands/colour_wheel.h"
#include "vendor/fli_filter_wheel.h"
#include "log/station_log.h"
#include "platform/clock.h"
#include "platform/dynamic_library.h"

namespace talvane {
namespace {

#ifdef _WIN32
const std::string kMissingLibrary = "C:\\no-such-dir\\libfli.dll";
const std::string kLibraryWithoutFli = "kernel32.dll";  // always there, and not the FLI library
#else
const std::string kMissingLibrary = "/no-such-dir/libfli.so.2";
const std::string kLibraryWithoutFli = "libc.so.6";
#endif

struct Rig : test::CapturedLog {
    explicit Rig(FilterWheelLibrary& library) : wheel(library, log) {}
    ColourWheel wheel;
};

TEST(DynamicLibrary, AMissingLibraryIsRefusedWithTheSystemsReasonAndItsName) {
    std::string error;
    EXPECT_EQ(DynamicLibrary::open(kMissingLibrary, error), nullptr);
    EXPECT_NE(error.find(kMissingLibrary), std::string::npos) << error;
    EXPECT_GT(error.size(), kMissingLibrary.size() + 2) << "no reason given: " << error;
}

TEST(DynamicLibrary, AFunctionTheLibraryLacksIsNullWithAReason) {
    std::string error;
    const auto library = DynamicLibrary::open(kLibraryWithoutFli, error);
    ASSERT_NE(library, nullptr) << error;
    EXPECT_EQ(library->symbol("FLIOpen", error), nullptr);
    EXPECT_NE(error.find("FLIOpen"), std::string::npos) << error;
}

// The operator is shown which copy of a library the system took: a bare name comes back as
// the full path where it was found.
TEST(DynamicLibrary, TheFileLoadedIsTheFullPathWhereTheSystemFoundIt) {
    std::string error;
    const auto library = DynamicLibrary::open(kLibraryWithoutFli, error);
    ASSERT_NE(library, nullptr) << error;
    const std::filesystem::path file(library->file());
    EXPECT_TRUE(file.is_absolute()) << file;
    std::string name = file.filename().string();
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));  // Windows: any case
    EXPECT_EQ(name, kLibraryWithoutFli);
    EXPECT_TRUE(std::filesystem::exists(file)) << file;
}

// Whatever stands in the way, the wheel is absent: no wheel listed, every call refused with
// the missing-library code, and the reason kept for the start-up line.
TEST(FliLibrary, AnUnusableLibraryLeavesTheWheelAbsentAndSaysWhy) {
    struct Case {
        std::string path;
        std::string detail;  // the start of what the operator is told
    };
    const Case cases[] = {
        {kMissingLibrary, "FLI library not loaded: " + kMissingLibrary},
        {kLibraryWithoutFli, "FLI library " + kLibraryWithoutFli + " has no FLISetDebugLevel"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        FliWheelLibrary fli = makeFliFilterWheel(c.path);
        EXPECT_FALSE(fli.real);
        EXPECT_EQ(fli.detail.rfind(c.detail, 0), 0u) << fli.detail;
        EXPECT_EQ(fli.detail.substr(fli.detail.size() - 24), "; no wheel will be found") << fli.detail;
        Rig rig(*fli.library);
        rig.wheel.FilterWheelInit();
        EXPECT_TRUE(rig.logged("FLIList err=" + std::to_string(kFliLibraryMissing) + "  nWheels=0")) << rig.all();
        EXPECT_EQ(rig.wheel.wheelCount(), 0);
    }
}

TEST(FliLibrary, TheStartUpLineSaysWhetherTheNamedLibraryWasLoaded) {
    ManualClock clock;
    ControlParameters params;
    params.FilterType = 4;
    SimulatedBackends backends({}, clock, SimulatedBackends::Wheel::Fli, "", kMissingLibrary);
    const std::vector<BackendStatus> summary = backends.describe(params);
    EXPECT_EQ(summary.at(2).line().rfind("Colour wheel: missing (FLI library not loaded: " + kMissingLibrary, 0), 0u)
        << summary.at(2).line();
    EXPECT_NE(RequireRealRefusal(summary).find("Colour wheel: missing"), std::string::npos);
    // The wheel then made is the absent one the line announced.
    Rig rig(backends.filterWheelLibrary(params));
    rig.wheel.FilterWheelInit();
    EXPECT_EQ(rig.wheel.wheelCount(), 0);
}

#ifdef TALVANE_FAKE_FLI_LIBRARY
// The stand-in library's path in the system's own form.
std::string fakeLibrary() { return test::systemPath(TALVANE_FAKE_FLI_LIBRARY); }

// The stand-in's one wheel of 7 positions, found, opened, moved and read back through the
// pointers loaded from it.
TEST(FliLibrary, ALoadedLibraryDrivesItsWheel) {
    FliWheelLibrary fli = makeFliFilterWheel(fakeLibrary());
    ASSERT_TRUE(fli.real) << fli.detail;
    EXPECT_EQ(fli.detail, "FLI library " + fakeLibrary());
    // What --check-config shows under the colour wheel's line.
    EXPECT_TRUE(std::filesystem::equivalent(fli.file, fakeLibrary())) << fli.file;
    EXPECT_EQ(fli.version, "Talvane test wheel library");
    ControlParameters params;
    params.FilterType = 4;
    SimulatedBackends backends({}, systemClock(), SimulatedBackends::Wheel::Fli, "", fakeLibrary());
    EXPECT_EQ(backends.describe(params).at(2).libraryLine(),
              "loaded from " + fli.file + ", version Talvane test wheel library");
    Rig rig(*fli.library);
    EXPECT_EQ(rig.wheel.FilterWheelInit(), 0);
    for (const char* line : {"FLIGetLibVersion err=0  Lib vn=Talvane test wheel library", "FLIList err=0  nWheels=1",
                             "Wheel 0 filename=\"fakewheel0\"  modelName=\"Test wheel 7\"", "FLIOpen err=0  dev=1",
                             "FLIGetHWRevision err=0  hwRev=3", "FLIGetFWRevision err=0  fwRev=33",
                             "FLIGetFilterCount err=0  nFilters=7", "FLIFreeList err=0"})
        EXPECT_TRUE(rig.logged(line)) << line << "\n" << rig.all();

    int remaining = -1;
    EXPECT_EQ(rig.wheel.FilterWheelSetPosition(0, 3, remaining), 0);
    EXPECT_EQ(remaining, 150);  // three positions of 50 steps
    int position = -1;
    EXPECT_EQ(rig.wheel.FilterWheelPositionGet(0, position, remaining), 0);
    EXPECT_EQ(position, 3);
    EXPECT_EQ(remaining, 130);
    EXPECT_TRUE(rig.logged("FLIGetFilterPos err=0  currentPosition=3")) << rig.all();
    EXPECT_EQ(rig.wheel.FilterWheelSetPosition(0, 7, remaining), ColourWheel::kNoSuchPosition);
    EXPECT_EQ(rig.wheel.lastKnownPosition(0), 3);
}
#endif

}  // namespace
}  // namespace talvane
