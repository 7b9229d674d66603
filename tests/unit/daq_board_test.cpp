// Board discovery: which board is opened, what the inventory stores and logs, and the digital
// layout decided from it.

#include "daq/daq_board.h"

#include <gtest/gtest.h>

#include "app/channel_check.h"
#include "daq_fixture.h"

namespace talvane {
namespace {

using test::FakeDaqLibrary;
using test::FakeSubsystem;
using test::ContainsInOrder;

// The fixture does not call init, so each test can pick its board list and subsystem inventory
// first.
class DaqBoardTest : public ::testing::Test, public test::DaqRig {};

TEST_F(DaqBoardTest, Dt302InventoryIsStoredAndLogged) {
    init(FakeDaqLibrary::dt302());
    const DaqBoard& board = daq.board;
    EXPECT_EQ(board.device(), FakeDaqLibrary::kDevice);
    EXPECT_EQ(board.analogInputCount(), 1);
    EXPECT_EQ(board.analogOutputCount(), 2);
    EXPECT_EQ(board.counterTimerCount(), 4);
    EXPECT_EQ(board.digitalBitTotal(), 48);
    // The log below shows the library reporting 4.000001e+06 Hz for this clock.
    EXPECT_EQ(board.counterTimerClock(3), 4000000);  // truncated
    const AnalogSubsystemInfo& ad = board.analogInput(0);
    EXPECT_EQ(ad.handle, library.handle(ol::kAnalogInput, 0));
    // The count is asserted first because the next lines index ranges[1].
    ASSERT_EQ(ad.rangeCount, 2);
    // Ranges are logged maximum first ("AD0 range 1=10 - 0") but stored as separate minimum and
    // maximum fields.
    EXPECT_EQ(ad.ranges[1].minimum, 0.0);
    EXPECT_EQ(ad.ranges[1].maximum, 10.0);
    EXPECT_EQ(ad.gainCount, 4);
    EXPECT_TRUE(ad.binaryEncoding);

    // Order of start-up: driver and board, versions, subsystem capabilities and counts, handles
    // with A/D ranges and gains, and finally the digital subsystems configured as inputs or
    // outputs.
    EXPECT_TRUE(ContainsInOrder(lines(), {
                                     "Driver init  Result=0",
                                     "Board name=\"DT302(00)\"",
                                     "Board entry=\"Dt302\"",
                                     "Board status=0",
                                     "Get version result=0   SDK version is \"01.02.03\"",
                                     "Get driver version result=0   Version is \"6.1.0\"",
                                     "GetDASS result=0",
                                     "GetSSCaps result=0  Channels=16",
                                     "GetSSCaps result=0  Binary encoding=1",
                                     "Subsystem \"DT302(00)\" is type analog input  Element 0 has 16 channels",
                                     "Subsystem \"DT302(00)\" is type digital output  Element 2 has 1 channels",
                                     "GetClockFrequency result=0  Freq=4.000001e+06",
                                     "Subsystem \"DT302(00)\" is type counter/timer  Element 0 has 1 channels",
                                     "Subsystem enumeration: nAD=1 nDA=2 nDIn=3 nDOut=3 nCtrTim=4 nDIOBits=48",
                                     "Subsystem handle A/D 0 = 101",
                                     "AD0 range 0=10 - -10",
                                     "AD0 range 1=10 - 0",
                                     "EnumSSCaps ranges result=0",
                                     "AD0 gain 3=8",
                                     "EnumSSCaps gains result=0",
                                     "Subsystem handle D/A 1 = 103",
                                     "Subsystem handle DIn 2 = 106",
                                     "Subsystem handle DOut 0 = 107",
                                     "Subsystem handle CtrTim 3 = 113",
                                     "Digital I/O configure subsystem 1 as input",
                                     "Set data flow result=0",
                                     "Configure result=0",
                                 }));
}

// One board inventory, the digital layout and the digital input and output subsystem counts
// expected from it, the configure lines in order, and whether the unknown-layout message should
// appear.
struct LayoutCase {
    const char* what;
    std::vector<FakeSubsystem> subsystems;
    DigitalLayout layout;
    int inputCount, outputCount;
    std::vector<std::string> configured;  // the configure lines, in order
    bool unknown;
};

TEST_F(DaqBoardTest, DigitalLayoutFollowsTheBoard) {
    using F = FakeDaqLibrary;
    // The third inventory matches neither known board: its layout is all zeros and the unknown
    // message is logged, yet subsystem 0 is still configured as input and as output. Only three of
    // its four digital outputs are counted.
    const LayoutCase cases[] = {
        {"DT-302", F::dt302(), {15, 8, 1, 2, 0, 0}, 2, 1,
         {"Digital I/O configure subsystem 1 as input", "Digital I/O configure subsystem 2 as input",
          "Digital I/O configure subsystem 0 as output"},
         false},
        {"DT-9812", F::dt9812(), {8, 8, 0, 0, 0, 0}, 1, 1,
         {"Digital I/O configure subsystem 0 as input", "Digital I/O configure subsystem 0 as output"}, false},
        {"2 A/D and 4 digital outputs",
         {F::analogIn(0), F::analogIn(1), F::of(ol::kDigitalOutput, 0), F::of(ol::kDigitalOutput, 1),
          F::of(ol::kDigitalOutput, 2), F::of(ol::kDigitalOutput, 3)},
         {0, 0, 0, 0, 0, 0}, 0, 3,
         {"Digital I/O configure subsystem 0 as input", "Digital I/O configure subsystem 0 as output"}, true},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A separate rig per case, because the layout is decided once, during init.
        test::DaqRig rig;
        rig.init(c.subsystems);
        const DigitalLayout& l = rig.daq.board.layout();
        EXPECT_EQ(l.inputBits, c.layout.inputBits);
        EXPECT_EQ(l.outputBits, c.layout.outputBits);
        EXPECT_EQ(l.firstInputPort, c.layout.firstInputPort);
        EXPECT_EQ(l.lastInputPort, c.layout.lastInputPort);
        EXPECT_EQ(l.firstOutputPort, c.layout.firstOutputPort);
        EXPECT_EQ(l.lastOutputPort, c.layout.lastOutputPort);
        EXPECT_EQ(rig.daq.board.digitalInputCount(), c.inputCount);
        EXPECT_EQ(rig.daq.board.digitalOutputCount(), c.outputCount);
        EXPECT_TRUE(ContainsInOrder(rig.lines(), c.configured));
        EXPECT_EQ(rig.logged("Unknown digital I/O for this board; expected DT-302 (3 ports, configurable) or "
                             "DT-9812 (2 ports, fixed) type"),
                  c.unknown);
    }
}

// Four digital outputs are offered, but only three are stored and counted. The fourth is logged
// with an empty type name, and nDIOBits=24 covers only the three stored outputs.
TEST_F(DaqBoardTest, SubsystemsBeyondAListAreNeitherStoredNorCounted) {
    init({FakeDaqLibrary::analogIn(0), FakeDaqLibrary::analogIn(1), FakeDaqLibrary::of(ol::kDigitalOutput, 0),
          FakeDaqLibrary::of(ol::kDigitalOutput, 1), FakeDaqLibrary::of(ol::kDigitalOutput, 2),
          FakeDaqLibrary::of(ol::kDigitalOutput, 3)});
    EXPECT_EQ(daq.board.analogInputCount(), 2);
    EXPECT_EQ(daq.board.digitalOutputHandle(2), library.handle(ol::kDigitalOutput, 2));
    EXPECT_EQ(daq.board.digitalBitTotal(), 24);
    EXPECT_TRUE(logged("Subsystem \"DT302(00)\" is type   Element 3 has 1 channels"));
    EXPECT_TRUE(logged("Subsystem enumeration: nAD=2 nDA=0 nDIn=0 nDOut=3 nCtrTim=0 nDIOBits=24"));
}

// Storage holds five ranges and eight gains. An extra entry is logged at the last slot's index
// (range 4, gain 7) but does not replace the stored entry, so ranges[4] keeps 10..0 rather than
// 5..0.
TEST_F(DaqBoardTest, SixthRangeAndNinthGainAreLoggedButNotStored) {
    FakeSubsystem ad = FakeDaqLibrary::analogIn(0);
    ad.ranges = {{10, -10}, {5, -5}, {2.5, -2.5}, {1.25, -1.25}, {10, 0}, {5, 0}};
    ad.gains = {1, 2, 4, 8, 16, 32, 64, 128, 256};
    init({ad});
    const AnalogSubsystemInfo& info = daq.board.analogInput(0);
    EXPECT_EQ(info.rangeCount, 5);
    EXPECT_EQ(info.ranges[4].maximum, 10.0);
    EXPECT_EQ(info.ranges[4].minimum, 0.0);
    EXPECT_EQ(info.gainCount, 8);
    EXPECT_EQ(info.gains[7], 128.0);
    EXPECT_TRUE(ContainsInOrder(lines(), {"AD0 range 4=10 - 0", "AD0 range 4=5 - 0", "AD0 gain 7=128", "AD0 gain 7=256"}));
}

TEST_F(DaqBoardTest, FirstBoardThatOpensIsKept) {
    // The first board fails with status 12 and the second opens, so initBoard runs twice and the
    // third board is never tried.
    library.boards = {{"DT9812(00)", "Dt9812", 12}, {"DT302(01)", "Dt302", 0}, {"DT302(02)", "Dt302", 0}};
    init(FakeDaqLibrary::dt302());
    EXPECT_EQ(library.callCount("initBoard"), 2);
    EXPECT_EQ(daq.board.boardName(), "DT302(01)");
    EXPECT_EQ(daq.board.boardStatus(), 0);
    EXPECT_EQ(daq.board.device(), FakeDaqLibrary::kDevice);
}

// A board that fails to open is terminated once, leaves the device at 0 and all counts at zero,
// and so provides no input or output lines.
TEST_F(DaqBoardTest, BoardThatFailsToOpenIsTerminatedAndLeavesNoLines) {
    library.boards = {{"DT302(00)", "Dt302", 12}};
    init(FakeDaqLibrary::dt302());
    EXPECT_EQ(daq.board.device(), 0u);
    EXPECT_EQ(library.callCount("terminateBoard"), 1);
    EXPECT_TRUE(ContainsInOrder(lines(), {"Board status=12",
                                  "Subsystem enumeration: nAD=0 nDA=0 nDIn=0 nDOut=0 nCtrTim=0 nDIOBits=0"}));
    EXPECT_EQ(daq.board.inputLineCount(), 0);
    EXPECT_EQ(daq.board.outputLineCount(), 0);
}

TEST_F(DaqBoardTest, NoBoardLogsTheLibraryStatusAndGivesNoLines) {
    library.boards.clear();
    // The enumeration status is logged as the driver init result, and the board entry then holds
    // the library's error text instead of a board entry name.
    library.enumBoardsStatus = test::kFakeNoBoard;
    init(FakeDaqLibrary::dt302());
    EXPECT_EQ(daq.board.device(), 0u);
    EXPECT_TRUE(ContainsInOrder(lines(), {
                                     "Driver init  Result=40",
                                     "Board name=\"\"",
                                     "Board entry=\"Error 40 from the stub library\"",
                                     "Board status=0",
                                     "Get driver version result=37   Version is \"[unknown]\"",
                                     "Subsystem enumeration: nAD=0 nDA=0 nDIn=0 nDOut=0 nCtrTim=0 nDIOBits=0",
                                     "Unknown digital I/O for this board; expected DT-302 (3 ports, configurable) "
                                     "or DT-9812 (2 ports, fixed) type",
                                     "Digital I/O configure subsystem 0 as input",
                                     "Set data flow result=37",
                                 }));
    // The start-up check then finds the interferometer shutter outside the (no) output lines.
    ControlParameters params;
    params.CTMinus_PHAz = 1;
    params.CTPlus_PHZe = 2;
    params.CTMinus_PHZe = 3;
    EXPECT_EQ(CheckChannelAssignments(params, daq.board.inputLineCount(), daq.board.outputLineCount()), 221);
}

}  // namespace
}  // namespace talvane
