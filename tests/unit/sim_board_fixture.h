#pragma once
// A simulated station on a manual clock with its board opened the way start-up opens it:
// first board, every subsystem's handle, input ports configured as inputs and output ports
// as outputs. Tests then read and write through the board library only.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <utility>

#include "config/control_parameters.h"
#include "platform/clock.h"
#include "sim/simulated_station.h"

namespace talvane::test {

struct SimBoardFixture {
    ManualClock clock;
    ControlParameters params;
    SimulationSettings settings;
    std::unique_ptr<SimulatedStation> station;
    DaqDevice device = 0;
    std::map<std::pair<int, int>, DaqSubsystem> handles;

    SimBoardFixture() { settings.noiseVolts = 0.0; }

    DaqLibrary& daq() { return station->daq(); }
    SimulatedDaqLibrary& board() { return station->board(); }

    void open() {
        station = makeSimulatedStation(settings, params, clock);
        std::string name;
        ASSERT_EQ(daq().enumBoards([&](const std::string& board, const std::string&) {
                      name = board;
                      return false;
                  }),
                  ol::kSuccess);
        ASSERT_EQ(daq().initBoard(name, device), ol::kSuccess);
        daq().enumSubsystems(device, [&](const std::string&, int type, int element) {
            DaqSubsystem ss = 0;
            EXPECT_EQ(daq().getDASS(device, type, element, ss), ol::kSuccess);
            handles[{type, element}] = ss;
            return true;
        });
        const bool dt302 = settings.board == SimBoardKind::DT302;
        for (int e = dt302 ? 1 : 0; e < (dt302 ? 3 : 1); ++e) configure(handle(ol::kDigitalInput, e));
        configure(handle(ol::kDigitalOutput, 0));
    }

    void configure(DaqSubsystem ss) {
        ASSERT_EQ(daq().setDataFlow(ss, ol::kDataFlowSingleValue), ol::kSuccess);
        ASSERT_EQ(daq().config(ss), ol::kSuccess);
    }

    DaqSubsystem handle(int type, int element) {
        const auto it = handles.find({type, element});
        return it == handles.end() ? 0 : it->second;
    }

    int firstInputElement() const { return settings.board == SimBoardKind::DT302 ? 1 : 0; }

    // Level of one station input line, read as the station reads it: the whole port.
    int input(int line) {
        std::int32_t value = 0;
        EXPECT_EQ(daq().getSingleValue(handle(ol::kDigitalInput, firstInputElement() + line / 8), 0, 1.0, value),
                  ol::kSuccess);
        return (value >> (line % 8)) & 1;
    }

    void writeOutputs(std::uint8_t value) {
        ASSERT_EQ(daq().putSingleValue(handle(ol::kDigitalOutput, 0), 0, 1.0, value), ol::kSuccess);
    }

    // Output line `line` set to `level`, the other lines as they are.
    void setOutput(int line, int level) {
        std::uint8_t v = board().outputPort(0);
        v = static_cast<std::uint8_t>(level ? v | (1u << line) : v & ~(1u << line));
        writeOutputs(v);
    }

    // One analog sample on channel, configured as the station configures it, converted back.
    double volts(int channel, double rangeMin, double rangeMax, double gain = 1.0) {
        const DaqSubsystem ai = handle(ol::kAnalogInput, 0);
        int binary = 0;
        EXPECT_EQ(daq().getSSCaps(ai, ol::kCapBinaryEncoding, binary), ol::kSuccess);
        EXPECT_EQ(daq().setEncoding(ai, binary ? ol::kEncodingBinary : ol::kEncodingTwosComplement), ol::kSuccess);
        EXPECT_EQ(daq().setRange(ai, rangeMax, rangeMin), ol::kSuccess);
        EXPECT_EQ(daq().config(ai), ol::kSuccess);
        std::int32_t code = 0;
        EXPECT_EQ(daq().getSingleValue(ai, channel, gain, code), ol::kSuccess);
        double offset = rangeMin;
        if (!binary) {
            if (code > 4095) code -= 65536;
            offset = 0.0;
        }
        return (code * (rangeMax - rangeMin) / 4096 + offset) / gain;
    }

    void advance(double seconds) {
        clock.advance(std::chrono::nanoseconds(static_cast<std::int64_t>(seconds * 1e9 + 0.5)));
    }
};

}  // namespace talvane::test
