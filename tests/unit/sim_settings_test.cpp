// The simulation file: each line kind sets what it names; a malformed line is reported with
// its number and changes nothing.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "sim/simulation_settings.h"
#include "support/temp_dir.h"

namespace talvane {
namespace {

// One parser case: the line text, a check on the resulting settings, and for refused lines a
// fragment the message must contain.
struct LineCase {
    const char* line;
    std::function<bool(const SimulationSettings&)> applied;  // null: the line must be refused
    const char* error = "";                                  // part of the message when refused
};

TEST(SimSettings, EachLineKindSetsWhatItNames) {
    // The cases show that line kinds are case-insensitive (BOARD), that board names match with or
    // without the hyphen, and that values such as OUT are stored in lower case. Text after # or //
    // is ignored, while any other extra word is refused. A bare "fault call startCT" defaults to
    // status simdaq::kDeviceError with times 0. Overflowing and nan numbers are refused as well.
    const std::vector<LineCase> cases = {
        {"board DT-9812", [](auto& s) { return s.board == SimBoardKind::DT9812; }},
        {"board none   # no board at all", [](auto& s) { return s.board == SimBoardKind::None; }},
        {"BOARD dt302", [](auto& s) { return s.board == SimBoardKind::DT302; }},
        {"board DT-303", nullptr, "unknown board \"DT-303\""},
        {"seed 42", [](auto& s) { return s.seed == 42u; }},
        {"filter travel 4.5", [](auto& s) { return s.filter.travelSeconds == 4.5; }},
        {"filter travel -1", nullptr, "travel time must be a number from 0"},
        {"filter travel 3 // note", [](auto& s) { return s.filter.travelSeconds == 3.0; }},
        {"filter travel 3 extra", nullptr, "unexpected \"extra\""},
        {"filter start open", [](auto& s) { return s.filter.start == "open"; }},
        {"filter mounted no", [](auto& s) { return !s.filterMounted; }},
        {"scene start laser", [](auto& s) { return s.scene.start == "laser"; }},
        {"scene start 630", nullptr, "unknown scene position \"630\"; expected laser, sky"},
        {"scene mounted no", nullptr, "unknown setting \"mounted\""},
        {"extender start OUT", [](auto& s) { return s.extender.start == "out"; }},
        {"head ze start 45", [](auto& s) { return s.ze.startDegrees == 45.0; }},
        {"head az limits -10 370",
         [](auto& s) { return s.az.limits && s.az.limits->first == -10.0 && s.az.limits->second == 370.0; }},
        {"head az limits 10 5", nullptr, "lower limit must be below the upper limit"},
        {"head el start 1", nullptr, "unknown axis \"el\""},
        {"head az max-rate 3000", [](auto& s) { return s.az.maxRateHz == 3000.0; }},
        {"sensor temperature value 12.5",
         [](auto& s) { return s.temperature.value == 12.5 && !s.temperature.volts; }},
        {"sensor pressure volts 6.1", [](auto& s) { return s.pressure.volts == 6.1; }},
        {"sensor aux 11 noise 0.01", [](auto& s) { return s.aux[11].noiseVolts == 0.01; }},
        {"sensor aux 12 value 1", nullptr, "aux slot must be a whole number from 0 to 11"},
        {"sensor channel 7 volts 1.25", [](auto& s) { return s.channelVolts.at(7) == 1.25; }},
        {"sensor noise 0", [](auto& s) { return s.noiseVolts == 0.0; }},
        {"sensor humidity value 3", nullptr, "unknown sensor \"humidity\""},
        {"fault scene stuck", [](auto& s) { return s.scene.stuck; }},
        {"fault filter slow 3", [](auto& s) { return s.filter.slowFactor == 3.0; }},
        {"fault filter slow 0.5", nullptr, "slow factor must be a number from 1"},
        {"fault extender absent", [](auto& s) { return s.extender.absent; }},
        {"fault input 7 stuck 1", [](auto& s) { return s.inputFaults.at(7) == SimInputFaultKind::StuckHigh; }},
        {"fault input 7 stuck 2", nullptr, "stuck level must be a whole number from 0 to 1"},
        {"fault input 9 garbled", [](auto& s) { return s.inputFaults.at(9) == SimInputFaultKind::Garbled; }},
        {"fault analog 3 volts 12.5",
         [](auto& s) { return !s.analogFaults.at(3).garbled && s.analogFaults.at(3).volts == 12.5; }},
        {"fault analog 16 garbled", nullptr, "channel must be a whole number from 0 to 15"},
        {"fault head ze stalled", [](auto& s) { return s.ze.stalled && !s.az.stalled; }},
        {"fault head absent", [](auto& s) { return s.headAbsent; }},
        {"fault call getsinglevalue status 77 subsystem din 1 channel 0 times 2",
         [](auto& s) {
             // at throws if no call fault was stored, and the test framework reports that as a
             // failure of the test.
             const SimCallFault& f = s.callFaults.at(0);
             return f.operation == SimDaqOp::GetSingleValue && f.status == 77 &&
                    f.subsystemType == ol::kDigitalInput && f.element == 1 && f.channel == 0 && f.times == 2;
         }},
        {"fault call startCT",
         [](auto& s) { return s.callFaults.at(0).status == simdaq::kDeviceError && s.callFaults.at(0).times == 0; }},
        {"fault call frobnicate", nullptr, "unknown operation \"frobnicate\""},
        {"fault call startCT status", nullptr, "missing value after \"status\""},
        {"fault call startCT status 0", nullptr, "status must be a non-zero whole number"},
        {"fault call startCT subsystem ct", nullptr, "missing value after \"subsystem\""},
        {"fault call startCT subsystem gpio 1", nullptr, "unknown subsystem type \"gpio\""},
        {"fault board absent", nullptr, "unknown fault \"board\""},
        {"dome open", nullptr, "unknown line kind \"dome\""},
        {"filter travel 1e999", nullptr, "travel time must be a number"},
        {"filter travel nan", nullptr, "travel time must be a number"},
        {"head az", nullptr, "incomplete line"},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.line);
        SimulationSettings s;
        std::vector<std::string> errors;
        parseSimulationText(std::string("\n") + c.line + "\n", s, errors);
        if (c.applied) {
            // The ternary keeps front() off an empty vector.
            EXPECT_TRUE(errors.empty()) << (errors.empty() ? "" : errors.front());
            EXPECT_TRUE(c.applied(s));
        } else {
            // A refused line must give exactly one message, with the line number prefix and the
            // expected fragment.
            ASSERT_EQ(errors.size(), 1u);
            EXPECT_EQ(errors[0].rfind("line 2: ", 0), 0u) << errors[0];
            EXPECT_NE(errors[0].find(c.error), std::string::npos) << errors[0];
        }
    }
}

TEST(SimSettings, RefusedLineLeavesEarlierValuesAndLaterLinesApply) {
    SimulationSettings s;
    std::vector<std::string> errors;
    parseSimulationText("# demo\r\nscene travel 2\r\nscene travel two\r\n\r\nfault call config times 0\n"
                        "scene start laser\n",
                        s, errors);
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0].rfind("line 3: ", 0), 0u);
    EXPECT_EQ(errors[1].rfind("line 5: ", 0), 0u);
    EXPECT_EQ(s.scene.travelSeconds, 2.0);
    EXPECT_EQ(s.scene.start, "laser");
    EXPECT_TRUE(s.callFaults.empty());
}

// Embedded NUL and high bytes, kept by giving the explicit length 9, negative and huge indexes, a
// 100000-character line, a repeated keyword and comment-only lines. Each text is one line, so the
// parser must return with no more than one message.
TEST(SimSettings, OutsideInputNeverBreaksTheReader) {
    const std::string nasty[] = {
        std::string("board \0\xff\xfe", 9),   "fault call",  "fault input -1 stuck 1",
        "sensor channel 99999999999999 volts 1", "head az limits 1",  std::string(100000, 'x'),
        "fault call config status 77 status",   "//", "#",
    };
    for (const std::string& text : nasty) {
        SimulationSettings s;
        std::vector<std::string> errors;
        parseSimulationText(text, s, errors);
        EXPECT_LE(errors.size(), 1u);
    }
}

// The inner scope closes the stream so the file is written out before it is loaded.
TEST(SimSettings, FilesAreReadAndAMissingFileIsReported) {
    test::TempDir dir;
    {
        std::ofstream out(dir.file("TalvaneSim.txt"));
        out << "board DT-9812\nfault scene stuck\n";
    }
    SimulationSettings s;
    std::vector<std::string> errors;
    EXPECT_TRUE(loadSimulationFile(dir.file("TalvaneSim.txt"), s, errors));
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(s.board, SimBoardKind::DT9812);
    EXPECT_TRUE(s.scene.stuck);

    // A missing file makes the load return false and adds one message naming the path.
    EXPECT_FALSE(loadSimulationFile(dir.file("missing.txt"), s, errors));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("missing.txt"), std::string::npos);
}

// The simulation files shipped under examples must load with no messages; each message is reported
// as its own failure.
TEST(SimSettings, ExampleFilesReadWithoutMessages) {
    for (const char* file : {"TalvaneSim.txt", "nordal-halden-wheel/TalvaneSim.txt",
                             "nordal-two-position/TalvaneSim.txt", "nordal-three-position/TalvaneSim.txt",
                             "quenar-skyscan/TalvaneSim.txt"}) {
        SCOPED_TRACE(file);
        SimulationSettings s;
        std::vector<std::string> errors;
        EXPECT_TRUE(loadSimulationFile(std::string(TALVANE_SOURCE_DIR) + "/examples/" + file, s, errors));
        for (const auto& e : errors) ADD_FAILURE() << e;
    }
}

}  // namespace
}  // namespace talvane
