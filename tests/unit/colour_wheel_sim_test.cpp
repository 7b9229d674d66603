// The simulated colour wheel seen through the library calls on the manual clock: slot by slot
// moves, the slot count, the faults of the simulation file, and its "wheel" lines.

#include "sim/sim_filter_wheel.h"

#include <gtest/gtest.h>

#include <chrono>

namespace talvane {
namespace {

using std::chrono::milliseconds;

// Builds one simulated library from simulation-file text. `filtSlots` stands for the control
// file's slot count, which the simulation uses unless a "wheel slots" line gives its own; the
// slot-count test below checks this. Any parse error fails the test and shows the first message.
struct SimWheel {
    explicit SimWheel(const std::string& simLines, int filtSlots = 5) {
        std::vector<std::string> errors;
        parseSimulationText(simLines, settings, errors);
        EXPECT_TRUE(errors.empty()) << (errors.empty() ? "" : errors.front());
        params.FiltSlots = filtSlots;
        library = makeSimulatedFilterWheel(settings, params, clock);
    }
    // Lists the wheels and opens wheel `index`.
    FliDevice open(int index = 0) {
        std::vector<std::string> names;
        EXPECT_EQ(library->FLIList(fli::kDomainUsbFilterWheel, names), 0);
        FliDevice device = fli::kInvalidDevice;
        // An index past the listed wheels leaves the device as kInvalidDevice and skips FLIOpen,
        // so a test can see what the library does with a handle it never gave out.
        if (index < static_cast<int>(names.size())) {
            const std::string entry = names[static_cast<std::size_t>(index)];
            // Each list entry is "file;model", and only the part before the first ';' is opened.
            // An entry with no ';' makes find return npos, so substr keeps the whole entry.
            library->FLIOpen(device, entry.substr(0, entry.find(';')), fli::kDomainUsbFilterWheel);
        }
        return device;
    }
    long position(FliDevice device) {
        // Starts at -1 so an out value the library never wrote stands apart from any real slot or
        // step count.
        long p = -1;
        EXPECT_EQ(library->FLIGetFilterPos(device, p), 0);
        return p;
    }
    long steps(FliDevice device) {
        long s = -1;
        EXPECT_EQ(library->FLIGetStepsRemaining(device, s), 0);
        return s;
    }

    // Declared before `library`, so the clock, settings and parameters are destroyed after the
    // library built from them.
    ManualClock clock;
    SimulationSettings settings;
    ControlParameters params;
    std::unique_ptr<FilterWheelLibrary> library;
};

TEST(SimFilterWheel, TurnsSlotBySlotTheShorterWayRound) {
    constexpr long kStep = kSimWheelStepsPerSlot;
    struct Sample {
        int atMs;
        long position, steps;
    };
    // Each sample gives the time since the move began, the slot then read and the steps left. On
    // five slots at 0.5 s a slot, a move from 0 to 2 loses kStep every 500 ms, and the position
    // moves on only when a whole slot is done: at 250 ms it still reads 0 with 1.5 slots left.
    // From 0 to 4 the way down is one slot against four up. On four slots, 1 to 3 is two slots
    // either way, and the wheel goes up through 2.
    struct Case {
        const char* what;
        int slots, from, to;
        std::vector<Sample> samples;
    } cases[] = {
        {"two slots up", 5, 0, 2, {{0, 0, 2 * kStep}, {250, 0, 3 * kStep / 2}, {500, 1, kStep}, {750, 1, kStep / 2},
                                   {1000, 2, 0}, {5000, 2, 0}}},
        {"one slot down across 0", 5, 0, 4, {{0, 0, kStep}, {499, 0, 1}, {500, 4, 0}}},
        {"half way round goes up", 4, 1, 3, {{500, 2, kStep}, {1000, 3, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SimWheel w("wheel slot-time 0.5\nwheel slots " + std::to_string(c.slots) + "\nwheel start " +
                   std::to_string(c.from) + "\n");
        const FliDevice device = w.open();
        ASSERT_EQ(w.library->FLISetFilterPos(device, c.to), 0);
        int now = 0;
        for (const Sample& s : c.samples) {
            // Samples hold times from the start, so the clock moves only by the gap since the
            // previous sample. The samples must therefore be listed in rising order.
            w.clock.advance(milliseconds{s.atMs - now});
            now = s.atMs;
            EXPECT_EQ(w.position(device), s.position) << s.atMs << " ms";
            EXPECT_EQ(w.steps(device), s.steps) << s.atMs << " ms";
        }
    }
}

TEST(SimFilterWheel, ANewMoveStartsFromTheSlotReached) {
    SimWheel w("wheel slot-time 1.0\nwheel slots 8\n");
    const FliDevice device = w.open();
    ASSERT_EQ(w.library->FLISetFilterPos(device, 3), 0);
    // At one second a slot, 1500 ms brings the wheel to slot 1 and half way to 2. The new move to
    // 0 counts from slot 1, so exactly one slot of steps is left and the half slot already turned
    // is dropped.
    w.clock.advance(milliseconds{1500});
    ASSERT_EQ(w.library->FLISetFilterPos(device, 0), 0);
    EXPECT_EQ(w.steps(device), kSimWheelStepsPerSlot);
    w.clock.advance(milliseconds{1000});
    EXPECT_EQ(w.position(device), 0);
}

TEST(SimFilterWheel, SlotsComeFromTheSimulationElseTheControlFile) {
    struct Case {
        const char* simLines;
        int filtSlots;
        long count;
    } cases[] = {{"", 8, 8}, {"", 0, SimWheelSettings::kDefaultSlots}, {"wheel slots 12\n", 8, 12}};
    for (const Case& c : cases) {
        SimWheel w(c.simLines, c.filtSlots);
        long count = 0;
        EXPECT_EQ(w.library->FLIGetFilterCount(w.open(), count), 0);
        EXPECT_EQ(count, c.count);
    }
}

TEST(SimFilterWheel, FaultsOfTheSimulationFile) {
    // A stuck wheel takes the move and stays.
    SimWheel stuck("wheel stuck\nwheel slot-time 0.2\n");
    FliDevice device = stuck.open();
    EXPECT_EQ(stuck.library->FLISetFilterPos(device, 2), 0);
    stuck.clock.advance(milliseconds{5000});
    EXPECT_EQ(stuck.position(device), 0);
    // A stuck wheel also reports no steps left, not only the unchanged slot.
    EXPECT_EQ(stuck.steps(device), 0);

    // A call fails for the first N times, on one wheel only.
    SimWheel faulty("wheel count 2\nwheel fails FLIGetFilterPos status -7 times 1 wheel 1\n");
    const FliDevice first = faulty.open(0);
    const FliDevice second = faulty.open(1);
    long p = 0;
    EXPECT_EQ(faulty.library->FLIGetFilterPos(first, p), 0);
    EXPECT_EQ(faulty.library->FLIGetFilterPos(second, p), -7);
    EXPECT_EQ(faulty.library->FLIGetFilterPos(second, p), 0);

    // A wheel that fails to open answers every call as an unknown device.
    SimWheel unopened("wheel fails FLIOpen\n");
    device = unopened.open();
    EXPECT_EQ(device, fli::kInvalidDevice);
    EXPECT_NE(unopened.library->FLIGetFilterPos(device, p), 0);
}

TEST(SimFilterWheel, ListsOnlyForTheUsbFilterWheelDomain) {
    SimWheel w("wheel count 2\nwheel model Wheel-X\n");
    std::vector<std::string> names;
    EXPECT_EQ(w.library->FLIList(fli::kDomainUsbFilterWheel, names), 0);
    // The names follow "/dev/fliusbN;model", numbered from 0 for each wheel that "wheel count"
    // asks for.
    EXPECT_EQ(names, (std::vector<std::string>{"/dev/fliusb0;Wheel-X", "/dev/fliusb1;Wheel-X"}));
    EXPECT_EQ(w.library->FLIList(0x102, names), 0);  // cameras on USB
    EXPECT_TRUE(names.empty());
}

TEST(SimFilterWheel, WheelLinesOfTheSimulationFile) {
    SimulationSettings s;
    std::vector<std::string> errors;
    // The words after "fails" may come in any order. The call name matches whatever its case and
    // is stored in the library's spelling, as the checks below show.
    parseSimulationText("wheel count 4\nwheel slots 7\nwheel slot-time 0.25\nwheel start 3\nwheel model M-1\n"
                        "wheel stuck\nwheel fails FLIsetfilterpos status -19 wheel 2 times 3\n",
                        s, errors);
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(s.wheel.count, 4);
    EXPECT_EQ(s.wheel.slots, 7);
    EXPECT_DOUBLE_EQ(s.wheel.slotSeconds, 0.25);
    EXPECT_EQ(s.wheel.start, 3);
    EXPECT_EQ(s.wheel.model, "M-1");
    EXPECT_TRUE(s.wheel.stuck);
    ASSERT_EQ(s.wheel.callFaults.size(), 1u);
    EXPECT_EQ(s.wheel.callFaults[0].call, "FLISetFilterPos");
    EXPECT_EQ(s.wheel.callFaults[0].status, -19);
    EXPECT_EQ(s.wheel.callFaults[0].wheel, 2);
    EXPECT_EQ(s.wheel.callFaults[0].times, 3);

    for (const char* bad : {"wheel count 9", "wheel slots 0", "wheel slot-time -1", "wheel start x",
                            "wheel stuck now", "wheel fails FLIFly", "wheel fails FLIOpen status 0",
                            "wheel fails FLIOpen times", "wheel spin 3", "wheel"}) {
        SCOPED_TRACE(bad);
        SimulationSettings fresh;
        errors.clear();
        parseSimulationText(bad, fresh, errors);
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].rfind("line 1: ", 0), 0u);
        EXPECT_EQ(fresh.wheel.count, 1);
        EXPECT_FALSE(fresh.wheel.stuck);
        EXPECT_TRUE(fresh.wheel.callFaults.empty());
    }
}

}  // namespace
}  // namespace talvane
