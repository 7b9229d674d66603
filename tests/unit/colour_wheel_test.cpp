// The colour wheel operations: what start-up finds and logs, the rules of the position set and
// read, and the real library's backend with no wheel plugged in.

#include "commands/colour_wheel.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "vendor/fli_filter_wheel.h"
#include "log/station_log.h"
#include "platform/clock.h"
#include "sim/sim_filter_wheel.h"

namespace talvane {
namespace {

// Collects every log line the ColourWheel writes, in order, on a manual clock. Members are built
// in declaration order, so `clock` exists before `log` takes it, and `log` exists before `wheel`
// is given it.
struct WheelRig {
    explicit WheelRig(FilterWheelLibrary& library) : wheel(library, log) {
        // The sink captures `this`, so lines reach this rig's `lines` only while the rig stays at
        // the address where it was built.
        log.setLineSink([this](const LogItem& item) { lines.push_back(item.text); });
    }
    std::vector<std::string> linesStarting(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const std::string& l : lines)
            if (l.rfind(prefix, 0) == 0) out.push_back(l);
        return out;
    }

    ManualClock clock;
    std::vector<std::string> lines;
    StationLog log{clock};
    ColourWheel wheel;
};

// The simulated wheels of `simLines`, for a five-slot control file.
struct SimWheelRig {
    // Like SimWheel in the simulation tests, but with five control-file slots every time. It wraps
    // the simulated library in a WheelRig whose ColourWheel calls it.
    explicit SimWheelRig(const std::string& simLines = "") {
        std::vector<std::string> errors;
        parseSimulationText(simLines, settings, errors);
        EXPECT_TRUE(errors.empty());
        params.FiltSlots = 5;
        library = makeSimulatedFilterWheel(settings, params, clock);
        rig = std::make_unique<WheelRig>(*library);
    }
    ColourWheel& wheel() { return rig->wheel; }

    ManualClock clock;
    SimulationSettings settings;
    ControlParameters params;
    std::unique_ptr<FilterWheelLibrary> library;
    // Declared after `library`, so the rig and its ColourWheel are destroyed before the library
    // they call.
    std::unique_ptr<WheelRig> rig;
};

// A library that lists what it is given and answers everything else with success.
class ListingLibrary : public FilterWheelLibrary {
public:
    explicit ListingLibrary(std::vector<std::string> entries) : entries_(std::move(entries)) {}
    FliStatus FLISetDebugLevel(const std::string&, long) override { return 0; }
    // Each override uses a comma expression: it writes its out value first and then returns 0.
    FliStatus FLIGetLibVersion(char* version, std::size_t) override { return version[0] = '\0', 0; }
    FliStatus FLIList(long, std::vector<std::string>& names) override { return names = entries_, 0; }
    FliStatus FLIFreeList(std::vector<std::string>& names) override { return names.clear(), 0; }
    FliStatus FLIOpen(FliDevice& device, const std::string& fileName, long) override {
        opened.push_back(fileName);
        // Handles are 1, 2, ... in the order the files are opened. Each file name is kept so a
        // test can check what ColourWheel passed to FLIOpen.
        device = static_cast<FliDevice>(opened.size());
        return 0;
    }
    FliStatus FLIGetHWRevision(FliDevice, long&) override { return 0; }
    FliStatus FLIGetFWRevision(FliDevice, long&) override { return 0; }
    FliStatus FLIGetFilterCount(FliDevice, long& count) override { return count = 5, 0; }
    FliStatus FLIGetFilterPos(FliDevice, long& position) override { return position = 0, 0; }
    FliStatus FLISetFilterPos(FliDevice, long) override { return 0; }
    FliStatus FLIGetStepsRemaining(FliDevice, long& steps) override { return steps = 0, 0; }

    std::vector<std::string> opened;

private:
    std::vector<std::string> entries_;
};

TEST(ColourWheel, StartUpLogsEveryLibraryCallOfTheWheelItFinds) {
    SimWheelRig s("wheel start 4\n");
    EXPECT_EQ(s.wheel().FilterWheelInit(), 0);
    const std::string debugPath = (std::filesystem::current_path() / "FliDebug.txt").string();
    // Start-up sets the debug level and reads the library version, then lists the wheels. For each
    // wheel it opens it and reads the hardware and firmware revisions, the slot count, the
    // position and the steps, then logs a FilterWheelPositionGet summary. FLIFreeList comes last.
    // "wheel start 4" shows as currentPosition=4, and the debug file lies in the current
    // directory.
    EXPECT_EQ(s.rig->lines,
              (std::vector<std::string>{
                  "FilterWheelInit: FLISetDebugLevel err=0 debugFilepath is " + debugPath + "  Level=7",
                  "FLIGetLibVersion err=0  Lib vn=Software Development Library (simulated)",
                  "FLIList err=0  nWheels=1",
                  "Wheel 0 filename=\"/dev/fliusb0\"  modelName=\"CFW-SIM\"",
                  "FLIOpen err=0  dev=256",
                  "FLIGetHWRevision err=0  hwRev=1",
                  "FLIGetFWRevision err=0  fwRev=33",
                  "FLIGetFilterCount err=0  nFilters=5",
                  "FLIGetFilterPos err=0  currentPosition=4",
                  "FLIGetStepsRemaining err=0  RemainingSteps=0",
                  "FilterWheelPositionGet err=0  currentPosition=4 remaining steps=0",
                  "FLIFreeList err=0",
              }));
    EXPECT_EQ(s.wheel().wheelCount(), 1);
    EXPECT_EQ(s.wheel().lastKnownPosition(0), 4);
}

TEST(ColourWheel, OnlyTheFirstThreeWheelsListedAreUsed) {
    struct Case {
        int listed;
        int used;
        bool toldSo;
    } cases[] = {{0, 0, false}, {3, 3, false}, {5, 3, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.listed);
        SimWheelRig s("wheel count " + std::to_string(c.listed) + "\n");
        s.wheel().FilterWheelInit();
        EXPECT_EQ(s.rig->linesStarting("FLIList"),
                  std::vector<std::string>{"FLIList err=0  nWheels=" + std::to_string(c.listed)});
        EXPECT_EQ(s.rig->linesStarting("There are ").size(), c.toldSo ? 1u : 0u);
        if (c.toldSo) {
            EXPECT_EQ(s.rig->linesStarting("There are ")[0],
                      "There are 5 Wheels available, but Talvane will only use the first 3");
        }
        EXPECT_EQ(s.rig->linesStarting("Wheel ").size(), static_cast<std::size_t>(c.used));
        EXPECT_EQ(s.rig->linesStarting("FLIOpen").size(), static_cast<std::size_t>(c.used));
        EXPECT_EQ(s.wheel().wheelCount(), c.used);
        int position = 0, remaining = 0;
        // Index `used` is the first one past the wheels kept, so both operations answer
        // kNoSuchWheel for it: index 3 when five are listed, 0 when none are.
        EXPECT_EQ(s.wheel().FilterWheelPositionGet(c.used, position, remaining), ColourWheel::kNoSuchWheel);
        EXPECT_EQ(s.wheel().FilterWheelSetPosition(c.used, 0, remaining), ColourWheel::kNoSuchWheel);
    }
}

TEST(ColourWheel, ListEntriesSplitAtTheFirstSemicolon) {
    const std::string model40 = "ModelNameThatIsFortyCharactersLong012345";
    ASSERT_EQ(model40.size(), 40u);
    struct Case {
        std::string entry, fileName, modelName;
    } cases[] = {
        {"/dev/fliusb0;CFW-1-5", "/dev/fliusb0", "CFW-1-5"},
        {"/dev/fliusb1;" + model40, "/dev/fliusb1", model40.substr(0, 29)},
        {"/dev/fliusb2", "/dev/fliusb2", ""},
        {"/dev/fliusb3;a;b", "/dev/fliusb3", "a;b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        ListingLibrary library({c.entry});
        WheelRig rig(library);
        rig.wheel.FilterWheelInit();
        ASSERT_NE(rig.wheel.record(0), nullptr);
        EXPECT_EQ(rig.wheel.record(0)->fileName, c.fileName);
        EXPECT_EQ(rig.wheel.record(0)->modelName, c.modelName);
        // Only the part before the first ';' reaches FLIOpen.
        EXPECT_EQ(library.opened, std::vector<std::string>{c.fileName});
        const std::string line = "Wheel 0 filename=\"" + c.fileName + "\"  modelName=\"" + c.modelName + "\"";
        EXPECT_EQ(rig.linesStarting("Wheel 0 "), std::vector<std::string>{line});
    }
}

TEST(ColourWheel, SetRefusesPositionsTheWheelLacksAndRecordsAnyOther) {
    SimWheelRig s("wheel slot-time 1.0\n");
    ColourWheel& wheel = s.wheel();
    wheel.FilterWheelInit();
    const std::size_t mark = s.rig->lines.size();
    int remaining = -1;
    // The control file gives five slots, so only positions 0 to 4 are accepted: 5 and -1 are
    // refused. Wheel 3 is refused too, since only wheel 0 exists.
    EXPECT_EQ(wheel.FilterWheelSetPosition(0, 5, remaining), ColourWheel::kNoSuchPosition);
    EXPECT_EQ(wheel.FilterWheelSetPosition(0, -1, remaining), ColourWheel::kNoSuchPosition);
    EXPECT_EQ(wheel.FilterWheelSetPosition(3, 1, remaining), ColourWheel::kNoSuchWheel);
    EXPECT_EQ(s.rig->lines.size(), mark);  // refused before the library is called
    EXPECT_EQ(wheel.lastKnownPosition(0), 0);
    // The refused calls change neither the recorded position nor the caller's `remaining`.
    EXPECT_EQ(remaining, -1);

    // Recorded at once, while the wheel has two slots to go.
    EXPECT_EQ(wheel.FilterWheelSetPosition(0, 2, remaining), 0);
    EXPECT_EQ(wheel.lastKnownPosition(0), 2);
    // The steps are read straight after the set and before any clock advance, so the full two
    // slots of steps are reported.
    EXPECT_EQ(remaining, 2 * kSimWheelStepsPerSlot);
    EXPECT_EQ(s.rig->linesStarting("FLISetFilterPos"), std::vector<std::string>{"FLISetFilterPos err=0  rqPosition=2"});
}

TEST(ColourWheel, AFailedSetStillRecordsThePositionAndReadsNoSteps) {
    SimWheelRig s("wheel fails FLISetFilterPos status -19\n");
    s.wheel().FilterWheelInit();
    const std::size_t mark = s.rig->lines.size();
    int remaining = 7;
    // The fault's -19 is returned as it is. The requested 3 is still recorded, but no steps are
    // read after the failure, so `remaining` keeps the caller's 7 and the set writes a single log
    // line.
    EXPECT_EQ(s.wheel().FilterWheelSetPosition(0, 3, remaining), -19);
    EXPECT_EQ(s.wheel().lastKnownPosition(0), 3);
    EXPECT_EQ(remaining, 7);
    EXPECT_EQ(std::vector<std::string>(s.rig->lines.begin() + static_cast<std::ptrdiff_t>(mark), s.rig->lines.end()),
              std::vector<std::string>{"FLISetFilterPos err=-19  rqPosition=3"});
}

TEST(ColourWheel, AFailedReadLeavesTheLastKnownPositionAndTheCallersValues) {
    // A fault with no "status" answers -5, as the lines below show. "times 2" makes both the read
    // inside FilterWheelInit and the next explicit read fail.
    SimWheelRig s("wheel fails FLIGetFilterPos times 2\n");
    ColourWheel& wheel = s.wheel();
    wheel.FilterWheelInit();
    EXPECT_EQ(s.rig->linesStarting("FilterWheelPositionGet"),
              std::vector<std::string>{"FilterWheelPositionGet err=-5  currentPosition=0 remaining steps=0"});
    // After a failed position read, start-up does not call FLIGetStepsRemaining.
    EXPECT_TRUE(s.rig->linesStarting("FLIGetStepsRemaining").empty());

    int remaining = 0;
    ASSERT_EQ(wheel.FilterWheelSetPosition(0, 3, remaining), 0);
    int position = 77;
    remaining = 55;
    // The failed read writes neither out value and leaves lastKnownPosition at the 3 set above.
    // Its log line shows that last known position.
    EXPECT_EQ(wheel.FilterWheelPositionGet(0, position, remaining), -5);
    EXPECT_EQ(position, 77);
    EXPECT_EQ(remaining, 55);
    EXPECT_EQ(wheel.lastKnownPosition(0), 3);
    EXPECT_EQ(s.rig->lines.back(), "FLIGetFilterPos err=-5  currentPosition=3");

    // With both failures used up, this third read succeeds and writes both values.
    EXPECT_EQ(wheel.FilterWheelPositionGet(0, position, remaining), 0);
    EXPECT_EQ(position, 3);
    EXPECT_EQ(remaining, 0);
}

TEST(ColourWheel, BeforeStartUpBothOperationsAnswer999) {
    SimWheelRig s;
    int position = 0, remaining = 0;
    EXPECT_EQ(s.wheel().FilterWheelPositionGet(0, position, remaining), ColourWheel::kNoSuchWheel);
    EXPECT_EQ(s.wheel().FilterWheelSetPosition(0, 1, remaining), ColourWheel::kNoSuchWheel);
    // Before FilterWheelInit there are no wheels, and neither operation writes a log line.
    EXPECT_TRUE(s.rig->lines.empty());
}

// This machine has no wheel: the real library lists none.
TEST(ColourWheel, RealLibraryWithNoWheelPluggedInReportsNone) {
    // Its skip condition is the opposite of the next test's, so exactly one of the two runs in any
    // build.
    if (!fliLibraryBuiltIn()) GTEST_SKIP() << "built without libfli";
    auto library = makeFliFilterWheel().library;
    WheelRig rig(*library);
    rig.wheel.FilterWheelInit();
    EXPECT_EQ(rig.linesStarting("FLIList"), std::vector<std::string>{"FLIList err=0  nWheels=0"});
    EXPECT_TRUE(rig.linesStarting("Wheel ").empty());
    EXPECT_EQ(rig.linesStarting("FLIGetLibVersion err=0").size(), 1u);
    EXPECT_EQ(rig.lines.back(), "FLIFreeList err=0");
    int position = 0, remaining = 0;
    EXPECT_EQ(rig.wheel.FilterWheelPositionGet(0, position, remaining), ColourWheel::kNoSuchWheel);
    EXPECT_EQ(rig.wheel.FilterWheelSetPosition(0, 1, remaining), ColourWheel::kNoSuchWheel);
}

TEST(ColourWheel, BuildWithoutTheLibrarySaysSoAndFindsNoWheel) {
    if (fliLibraryBuiltIn()) GTEST_SKIP() << "built with libfli";
    auto library = makeFliFilterWheel().library;
    WheelRig rig(*library);
    rig.wheel.FilterWheelInit();
    // Without the library, FLIList reports kFliLibraryMissing as its error and finds no wheels.
    const std::string missing = std::to_string(kFliLibraryMissing);
    EXPECT_EQ(rig.linesStarting("FLIList"), std::vector<std::string>{"FLIList err=" + missing + "  nWheels=0"});
    EXPECT_EQ(rig.wheel.wheelCount(), 0);
}

}  // namespace
}  // namespace talvane
