#pragma once
// The data-acquisition board library of the simulated station: a DT-302, a DT-9812 or no
// board at all, with the station's apparatus wired to it. Time comes from the injected
// clock and every state (mechanism positions, pulses produced, head angles) is derived from
// timestamps when it is read, so nothing runs between calls. One lock serialises every call:
// the board is called from the window thread and from the precise timer's thread.

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "config/control_parameters.h"
#include "vendor/daq_library.h"
#include "platform/clock.h"
#include "sim/sim_apparatus.h"
#include "sim/sim_board_models.h"
#include "sim/sim_call_faults.h"
#include "sim/simulation_settings.h"

namespace talvane {

// What the board did, for tests and benchmarks to observe; at is the clock's monotonic time.
struct BoardEvent {
    enum class Kind { PortWrite, AnalogWrite, CounterStart, CounterStop };
    Kind kind = Kind::PortWrite;
    std::chrono::nanoseconds at{0};
    int element = 0;           // digital output element, analog output element or counter/timer
    int channel = 0;           // analog output channel
    std::int64_t value = 0;    // port byte, analog code, or pulses produced by a stopped train
    double rateHz = 0.0;       // pulse rate of a started counter/timer
};

class SimulatedDaqLibrary : public DaqLibrary {
public:
    static constexpr std::size_t kEventHistory = 4096;   // oldest events are dropped
    static constexpr DaqDevice kFirstDeviceHandle = 0x3020;
    static constexpr DaqSubsystem kFirstSubsystemHandle = 0x100;
    static constexpr std::uint8_t kPowerUpPortState = 0xFF;  // what the station's cache assumes
    static constexpr const char* kLibraryVersion = "Open Layers 7.8.5 (simulated)";

    SimulatedDaqLibrary(const SimulationSettings& settings, const ControlParameters& params, const Clock& clock);

    DaqStatus enumBoards(const BoardCallback& callback) override;
    DaqStatus initBoard(const std::string& boardName, DaqDevice& device) override;
    DaqStatus terminateBoard(DaqDevice device) override;
    DaqStatus getVersion(std::string& text) override;
    DaqStatus getDriverVersion(DaqDevice device, std::string& text) override;
    std::string errorText(DaqStatus status) override;

    DaqStatus enumSubsystems(DaqDevice device, const SubsystemCallback& callback) override;
    DaqStatus getDASS(DaqDevice device, int type, int element, DaqSubsystem& subsystem) override;
    DaqStatus getSSCaps(DaqSubsystem subsystem, int capability, int& value) override;
    DaqStatus enumSSCaps(DaqSubsystem subsystem, int capability, const CapCallback& callback) override;

    DaqStatus setDataFlow(DaqSubsystem subsystem, int flow) override;
    DaqStatus setChannelType(DaqSubsystem subsystem, int type) override;
    DaqStatus setEncoding(DaqSubsystem subsystem, int encoding) override;
    DaqStatus setRange(DaqSubsystem subsystem, double maximum, double minimum) override;
    DaqStatus getRange(DaqSubsystem subsystem, double& maximum, double& minimum) override;
    DaqStatus setFilterCutoff(DaqSubsystem subsystem, int channel, double hertz) override;
    DaqStatus getFilterCutoff(DaqSubsystem subsystem, int channel, double& hertz) override;
    DaqStatus config(DaqSubsystem subsystem) override;

    DaqStatus getSingleValue(DaqSubsystem subsystem, int channel, double gain, std::int32_t& value) override;
    DaqStatus putSingleValue(DaqSubsystem subsystem, int channel, double gain, std::int32_t value) override;

    DaqStatus setCTMode(DaqSubsystem subsystem, int mode) override;
    DaqStatus setClockSource(DaqSubsystem subsystem, int source) override;
    DaqStatus setClockFrequency(DaqSubsystem subsystem, double hertz) override;
    DaqStatus setExternalClockDivider(DaqSubsystem subsystem, int divider) override;
    DaqStatus setPulseType(DaqSubsystem subsystem, int type) override;
    DaqStatus setCascadeMode(DaqSubsystem subsystem, int mode) override;
    DaqStatus setGateType(DaqSubsystem subsystem, int gate) override;
    DaqStatus setPulseWidth(DaqSubsystem subsystem, double percent) override;
    DaqStatus getClockFrequency(DaqSubsystem subsystem, double& hertz) override;
    DaqStatus getPulseWidth(DaqSubsystem subsystem, double& percent) override;
    DaqStatus startCT(DaqSubsystem subsystem) override;
    DaqStatus stopCT(DaqSubsystem subsystem) override;

    // Observation, for tests, benchmarks and tools.
    std::vector<BoardEvent> events() const;
    void clearEvents();
    std::string mechanismPosition(SimMechanismId id) const;  // empty while travelling
    std::optional<double> headAngle(SimAxis axis);
    std::uint8_t outputPort(int element) const;  // the latch of a digital output element
    // Pulses the counter/timer has produced in its running or last train.
    std::int64_t counterPulses(int ct) const;

private:
    struct AnalogSettings {
        int channelType = ol::kChannelSingleEnded;
        int encoding = ol::kEncodingBinary;
        double rangeMax = 10.0;
        double rangeMin = -10.0;
    };
    struct CounterSettings {
        int mode = ol::kModeRateGeneration;
        int clockSource = ol::kClockInternal;
        double frequency = 0.0;  // 0: the fastest the clock allows
        int divider = 2;
        int pulseType = ol::kPulseLowToHigh;
        int cascade = ol::kCascadeOff;
        int gate = ol::kGateNone;
        double pulseWidthPercent = 50.0;
        double outputRateHz = 0.0;  // worked out at config()
    };
    struct Subsystem {
        int type = 0;
        int element = 0;
        bool configured = false;
        AnalogSettings pendingAnalog, appliedAnalog;
        std::vector<double> filterCutoff;
        std::vector<std::int32_t> outputCodes;
        CounterSettings pendingCounter, appliedCounter;
        bool running = false;
        double runRateHz = 0.0;
        std::chrono::nanoseconds runStart{0};
        std::chrono::nanoseconds runStop{0};
    };
    struct Port {
        std::uint8_t latch = kPowerUpPortState;
        bool output = false;  // direction of a configurable port
    };

    using Nanos = std::chrono::nanoseconds;
    Nanos now() const { return clock_.monotonic(); }
    std::optional<DaqStatus> injected(SimDaqOp op, const Subsystem* s = nullptr, std::optional<int> channel = {});
    Subsystem* find(DaqSubsystem handle);
    const Subsystem* find(DaqSubsystem handle) const;
    // The subsystem if the handle is valid and of one of the given types; else the status.
    DaqStatus lookup(DaqSubsystem handle, std::initializer_list<int> types, Subsystem*& s);
    const SimAnalogModel& analogModel(const Subsystem& s) const;
    Port& portOf(const Subsystem& s);
    const Port* outputPortOf(int element) const;
    std::uint32_t stationOutputs() const;
    std::uint8_t readInputs(const Subsystem& s);
    DaqStatus configCounter(Subsystem& s);
    template <class Apply>
    DaqStatus counterSetting(DaqSubsystem subsystem, SimDaqOp op, Apply apply);
    void stopCounter(Subsystem& s, Nanos at);
    void record(BoardEvent event);
    int elementCount(int type) const;

    mutable std::mutex mutex_;
    const Clock& clock_;
    SimBoardKind kind_;
    const SimBoardModel& model_;
    SimCallFaults faults_;
    SimApparatus apparatus_;
    std::vector<Port> ports_;
    std::vector<double> externalClockHz_;  // per counter/timer, 0: nothing wired
    DaqDevice device_ = 0;
    DaqDevice nextDevice_ = kFirstDeviceHandle;
    std::vector<Subsystem> subsystems_;         // in enumeration order, while the board is open
    std::map<DaqSubsystem, std::size_t> handles_;
    DaqSubsystem nextHandle_ = kFirstSubsystemHandle;
    std::deque<BoardEvent> events_;
};

}  // namespace talvane
