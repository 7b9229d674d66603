/*
 * Simulates a data-acquisition board library for one configured board model. initBoard builds one
 * Subsystem per element of each type and hands out a device number. getDASS assigns subsystem
 * handles on demand, and find maps them back to those entries. The setters write pendingAnalog,
 * and config copies it into appliedAnalog, sets a port's direction or configures a counter/timer.
 * Most calls first ask the configured call faults whether to fail, then validate the device or
 * handle. One mutex guards the state. Enumeration callbacks run after it is released, so a
 * callback may call back in.
 */
#include "sim/simulated_daq_library.h"

#include <algorithm>
#include <cmath>

namespace talvane {

namespace {

// Version texts are cut to this many characters.
constexpr int kMaxVersionText = 100;
// Lets a range request computed in floating point still match a table entry.
constexpr double kSettingTolerance = 1e-9;
constexpr int kMaxOutputElements = 4;  // station output lines 0-31

// Example: 10.0 and 9.9999999999 match; 10.0 and 10.001 do not.
bool near(double a, double b) { return std::fabs(a - b) < kSettingTolerance; }

}  // namespace

// Single values, counter/timers and observation are in simulated_daq_library_io.cpp.

SimulatedDaqLibrary::SimulatedDaqLibrary(const SimulationSettings& settings, const ControlParameters& params,
                                         const Clock& clock)
    : clock_(clock),
      kind_(settings.board),
      model_(simBoardModel(settings.board)),
      faults_(settings.callFaults),
      apparatus_(params, settings, clock.monotonic()) {
    // With configurable ports, element e of either direction shares port e, so only digitalInputs
    // ports exist; fixed ports need one per input plus one per output. Example: 2 inputs and 2
    // outputs give 2 ports or 4.
    const int ports = model_.configurablePorts ? model_.digitalInputs : model_.digitalInputs + model_.digitalOutputs;
    ports_.resize(static_cast<std::size_t>(ports));
    // One entry per counter/timer; 0 means no external clock.
    externalClockHz_.assign(static_cast<std::size_t>(model_.counterTimers), 0.0);
    // An external oscillator is wired to a counter/timer's clock input where the control file
    // says one is.
    const auto wireClock = [&](int ct, std::int32_t hz) {
        // Out-of-range counter/timers and non-positive frequencies leave the entry at 0. Two
        // parameters naming the same counter/timer: the later call wins.
        if (ct >= 0 && ct < model_.counterTimers && hz > 0) externalClockHz_[static_cast<std::size_t>(ct)] = hz;
    };
    wireClock(params.CTPlus_PHAz, params.ExtClkFreq_PHAzPlus);
    wireClock(params.CTMinus_PHAz, params.ExtClkFreq_PHAzMinus);
    wireClock(params.CTPlus_PHZe, params.ExtClkFreq_PHZePlus);
    wireClock(params.CTMinus_PHZe, params.ExtClkFreq_PHZeMinus);
}

// ---- helpers (called with the lock held) ------------------------------------------------

std::optional<DaqStatus> SimulatedDaqLibrary::injected(SimDaqOp op, const Subsystem* s, std::optional<int> channel) {
    SimCallTarget target;
    if (s) {
        target.subsystemType = s->type;
        target.element = s->element;
    }
    target.channel = channel;
    // Callers call this before validating, so an injected status takes precedence over their own
    // error codes.
    return faults_.check(op, target);
}

SimulatedDaqLibrary::Subsystem* SimulatedDaqLibrary::find(DaqSubsystem handle) {
    const auto it = handles_.find(handle);
    // handles_ holds indices into subsystems_. initBoard and terminateBoard always clear both
    // together, so the indices stay valid.
    return it == handles_.end() ? nullptr : &subsystems_[it->second];
}

const SimulatedDaqLibrary::Subsystem* SimulatedDaqLibrary::find(DaqSubsystem handle) const {
    const auto it = handles_.find(handle);
    return it == handles_.end() ? nullptr : &subsystems_[it->second];
}

DaqStatus SimulatedDaqLibrary::lookup(DaqSubsystem handle, std::initializer_list<int> types, Subsystem*& s) {
    s = find(handle);
    if (!s) return simdaq::kBadSubsystem;
    // An unknown handle gives kBadSubsystem and a wrong type gives kNotSupported; s is set in the
    // second case too.
    if (std::find(types.begin(), types.end(), s->type) == types.end()) return simdaq::kNotSupported;
    return ol::kSuccess;
}

const SimAnalogModel& SimulatedDaqLibrary::analogModel(const Subsystem& s) const {
    return s.type == ol::kAnalogOutput ? model_.analogOut : model_.analogIn;
}

int SimulatedDaqLibrary::elementCount(int type) const {
    switch (type) {
        case ol::kAnalogInput: return model_.analogInputs;
        case ol::kAnalogOutput: return model_.analogOutputs;
        case ol::kDigitalInput: return model_.digitalInputs;
        case ol::kDigitalOutput: return model_.digitalOutputs;
        case ol::kCounterTimer: return model_.counterTimers;
        default: return 0;
    }
}

SimulatedDaqLibrary::Port& SimulatedDaqLibrary::portOf(const Subsystem& s) {
    // Configurable ports: element e of either direction is port e. Fixed ports: the inputs
    // come first, then the outputs.
    std::size_t index = static_cast<std::size_t>(s.element);
    // Example: fixed ports with 2 inputs put digital output element 1 at ports_[3].
    if (!model_.configurablePorts && s.type == ol::kDigitalOutput) index += static_cast<std::size_t>(model_.digitalInputs);
    return ports_[index];
}

const SimulatedDaqLibrary::Port* SimulatedDaqLibrary::outputPortOf(int element) const {
    if (element < 0 || element >= model_.digitalOutputs) return nullptr;
    std::size_t index = static_cast<std::size_t>(element);
    if (!model_.configurablePorts) index += static_cast<std::size_t>(model_.digitalInputs);
    return &ports_[index];
}

std::uint32_t SimulatedDaqLibrary::stationOutputs() const {
    std::uint32_t lines = 0;
    // Output element e fills bits 8e to 8e+7, so at most four elements fit; further ones are left
    // out of the word.
    for (int e = 0; e < std::min(model_.digitalOutputs, kMaxOutputElements); ++e) {
        lines |= static_cast<std::uint32_t>(outputPortOf(e)->latch) << (8 * e);
    }
    return lines;
}

std::uint8_t SimulatedDaqLibrary::readInputs(const Subsystem& s) {
    const Port& port = portOf(s);
    // A configurable port set to output reads its own latch, not the apparatus.
    if (model_.configurablePorts && port.output) return port.latch;  // reads back what it drives
    std::uint8_t value = 0;
    for (int bit = 0; bit < 8; ++bit) {
        const int line = (s.element - model_.firstInputElement) * 8 + bit;
        const bool wired = s.element >= model_.firstInputElement && line < model_.inputLines;
        const int level = wired ? apparatus_.inputLevel(line, now()) : SimApparatus::kUnwiredInputLevel;
        value = static_cast<std::uint8_t>(value | (level & 1) << bit);
    }
    return value;
}

void SimulatedDaqLibrary::record(BoardEvent event) {
    // Keeps at most kEventHistory events, dropping the oldest first.
    if (events_.size() >= kEventHistory) events_.pop_front();
    events_.push_back(event);
}

// ---- board ----------------------------------------------------------------------------

DaqStatus SimulatedDaqLibrary::enumBoards(const BoardCallback& callback) {
    std::string board, driver;
    {
        std::lock_guard lock(mutex_);
        if (auto st = injected(SimDaqOp::EnumBoards)) return *st;
        // The fault check runs before the kNoBoard check, so an injected status wins even with no
        // board.
        if (kind_ == SimBoardKind::None) return simdaq::kNoBoard;
        board = model_.boardName;
        driver = model_.driverName;
    }
    // Outside the lock: the station's callback opens the board from inside it.
    if (callback) callback(board, driver);
    return ol::kSuccess;
}

DaqStatus SimulatedDaqLibrary::initBoard(const std::string& boardName, DaqDevice& device) {
    std::lock_guard lock(mutex_);
    if (auto st = injected(SimDaqOp::InitBoard)) return *st;
    if (kind_ == SimBoardKind::None) return simdaq::kNoBoard;
    if (boardName != model_.boardName) return simdaq::kBadBoardName;
    // A second initBoard while the board is open returns the same device without rebuilding, so
    // handles and settings survive. Only after terminateBoard is a new device number issued.
    if (device_ == 0) {
        device_ = nextDevice_++;
        subsystems_.clear();
        handles_.clear();
        // Subsystems are laid out type by type in this order, then element by element; the indices
        // in handles_ rely on it.
        for (int type : {ol::kAnalogInput, ol::kAnalogOutput, ol::kDigitalInput, ol::kDigitalOutput, ol::kCounterTimer}) {
            for (int e = 0; e < elementCount(type); ++e) {
                Subsystem s;
                s.type = type;
                s.element = e;
                if (type == ol::kAnalogInput || type == ol::kAnalogOutput) {
                    const SimAnalogModel& m = analogModel(s);
                    s.pendingAnalog.encoding = m.binaryEncoding ? ol::kEncodingBinary : ol::kEncodingTwosComplement;
                    // Range entries are (max, min) pairs. The first is the default, and applied
                    // copies pending so a config before any setter changes nothing.
                    s.pendingAnalog.rangeMax = m.ranges.front().first;
                    s.pendingAnalog.rangeMin = m.ranges.front().second;
                    s.appliedAnalog = s.pendingAnalog;
                    s.filterCutoff.assign(static_cast<std::size_t>(m.channels), 0.0);
                    if (type == ol::kAnalogOutput) s.outputCodes.assign(static_cast<std::size_t>(m.channels), 0);
                }
                subsystems_.push_back(s);
            }
        }
    }
    device = device_;
    return ol::kSuccess;
}

DaqStatus SimulatedDaqLibrary::terminateBoard(DaqDevice device) {
    std::lock_guard lock(mutex_);
    if (auto st = injected(SimDaqOp::TerminateBoard)) return *st;
    // A device of 0 is never valid, because device_ 0 marks the board as closed.
    if (device == 0 || device != device_) return simdaq::kBadDevice;
    // Closing the board stops its counter/timers; the output ports keep their levels.
    for (Subsystem& s : subsystems_) {
        if (s.running) stopCounter(s, now());
    }
    device_ = 0;
    subsystems_.clear();
    handles_.clear();
    return ol::kSuccess;
}

DaqStatus SimulatedDaqLibrary::getVersion(std::string& text) {
    std::lock_guard lock(mutex_);
    if (auto st = injected(SimDaqOp::GetVersion)) return *st;
    text = std::string(kLibraryVersion).substr(0, kMaxVersionText);
    return ol::kSuccess;
}

DaqStatus SimulatedDaqLibrary::getDriverVersion(DaqDevice device, std::string& text) {
    std::lock_guard lock(mutex_);
    if (auto st = injected(SimDaqOp::GetDriverVersion)) return *st;
    if (device == 0 || device != device_) return simdaq::kBadDevice;
    text = model_.driverVersion.substr(0, kMaxVersionText);
    return ol::kSuccess;
}

std::string SimulatedDaqLibrary::errorText(DaqStatus status) { return simDaqErrorText(status); }

// ---- subsystems and capabilities ----------------------------------------------------------

DaqStatus SimulatedDaqLibrary::enumSubsystems(DaqDevice device, const SubsystemCallback& callback) {
    std::vector<std::pair<int, int>> list;
    std::string board;
    {
        std::lock_guard lock(mutex_);
        if (auto st = injected(SimDaqOp::EnumSubsystems)) return *st;
        if (device == 0 || device != device_) return simdaq::kBadDevice;
        // Snapshots (type, element) pairs so the callback runs unlocked. A false return stops the
        // enumeration.
        for (const Subsystem& s : subsystems_) list.emplace_back(s.type, s.element);
        board = model_.boardName;
    }
    // Outside the lock: the station asks for handles and capabilities from inside it.
    for (const auto& [type, element] : list) {
        if (callback && !callback(board, type, element)) break;
    }
    return ol::kSuccess;
}

DaqStatus SimulatedDaqLibrary::getDASS(DaqDevice device, int type, int element, DaqSubsystem& subsystem) {
    std::lock_guard lock(mutex_);
    if (auto st = injected(SimDaqOp::GetDASS)) return *st;
    if (device == 0 || device != device_) return simdaq::kBadDevice;
    for (std::size_t i = 0; i < subsystems_.size(); ++i) {
        if (subsystems_[i].type != type || subsystems_[i].element != element) continue;
        // Repeated getDASS calls for one element return the same handle; only the first call takes
        // a new value from nextHandle_.
        for (const auto& [handle, index] : handles_) {
            if (index == i) {
                subsystem = handle;
                return ol::kSuccess;
            }
        }
        subsystem = nextHandle_++;
        handles_[subsystem] = i;
        return ol::kSuccess;
    }
    // No element of that type and number exists.
    return simdaq::kNoSuchSubsystem;
}

DaqStatus SimulatedDaqLibrary::getSSCaps(DaqSubsystem subsystem, int capability, int& value) {
    std::lock_guard lock(mutex_);
    Subsystem* s = find(subsystem);
    // The lookup comes before the fault check so the check can see the subsystem's type and
    // element.
    if (auto st = injected(SimDaqOp::GetSSCaps, s)) return *st;
    if (!s) return simdaq::kBadSubsystem;
    const bool analog = s->type == ol::kAnalogInput || s->type == ol::kAnalogOutput;
    switch (capability) {
        case ol::kCapChannels:
            // A digital port is one 8-bit channel; a counter/timer one channel.
            value = analog ? analogModel(*s).channels : 1;
            return ol::kSuccess;
        case ol::kCapBinaryEncoding:
            // Non-analog subsystems report 0 for encoding, ranges and gains; an unknown capability
            // gives kBadCapability.
            value = analog && analogModel(*s).binaryEncoding ? 1 : 0;
            return ol::kSuccess;
        case ol::kCapRanges:
            value = analog ? static_cast<int>(analogModel(*s).ranges.size()) : 0;
            return ol::kSuccess;
        case ol::kCapGains:
            value = analog ? static_cast<int>(analogModel(*s).gains.size()) : 0;
            return ol::kSuccess;
        default:
            return simdaq::kBadCapability;
    }
}

DaqStatus SimulatedDaqLibrary::enumSSCaps(DaqSubsystem subsystem, int capability, const CapCallback& callback) {
    std::vector<std::pair<double, double>> values;
    {
        std::lock_guard lock(mutex_);
        Subsystem* s = find(subsystem);
        if (auto st = injected(SimDaqOp::EnumSSCaps, s)) return *st;
        if (const DaqStatus st = lookup(subsystem, {ol::kAnalogInput, ol::kAnalogOutput}, s); st != ol::kSuccess)
            return st;
        const SimAnalogModel& m = analogModel(*s);
        if (capability == ol::kCapRanges) values = m.ranges;
        else if (capability == ol::kCapGains)
            for (double g : m.gains) values.emplace_back(g, 0.0);
        else return simdaq::kBadCapability;
    }
    for (const auto& [first, second] : values) {
        if (callback && !callback(capability, first, second)) break;
    }
    return ol::kSuccess;
}

// ---- configuration --------------------------------------------------------------------

DaqStatus SimulatedDaqLibrary::setDataFlow(DaqSubsystem subsystem, int flow) {
    std::lock_guard lock(mutex_);
    Subsystem* s = find(subsystem);
    if (auto st = injected(SimDaqOp::SetDataFlow, s)) return *st;
    if (!s) return simdaq::kBadSubsystem;
    // Single values are the only flow the station uses and the only one simulated.
    return flow == ol::kDataFlowSingleValue ? ol::kSuccess : simdaq::kBadSetting;
}

DaqStatus SimulatedDaqLibrary::setChannelType(DaqSubsystem subsystem, int type) {
    std::lock_guard lock(mutex_);
    Subsystem* s = find(subsystem);
    if (auto st = injected(SimDaqOp::SetChannelType, s)) return *st;
    if (const DaqStatus st = lookup(subsystem, {ol::kAnalogInput}, s); st != ol::kSuccess) return st;
    // Differential is accepted only when the model has differential channels.
    if (type == ol::kChannelSingleEnded ||
        (type == ol::kChannelDifferential && model_.analogIn.differentialChannels > 0)) {
        s->pendingAnalog.channelType = type;
        return ol::kSuccess;
    }
    return simdaq::kBadSetting;
}

DaqStatus SimulatedDaqLibrary::setEncoding(DaqSubsystem subsystem, int encoding) {
    std::lock_guard lock(mutex_);
    Subsystem* s = find(subsystem);
    if (auto st = injected(SimDaqOp::SetEncoding, s)) return *st;
    if (const DaqStatus st = lookup(subsystem, {ol::kAnalogInput, ol::kAnalogOutput}, s); st != ol::kSuccess)
        return st;
    // Two's complement is always accepted; binary only where the model supports it.
    if (encoding == ol::kEncodingTwosComplement || (encoding == ol::kEncodingBinary && analogModel(*s).binaryEncoding)) {
        s->pendingAnalog.encoding = encoding;
        return ol::kSuccess;
    }
    return simdaq::kBadSetting;
}

DaqStatus SimulatedDaqLibrary::setRange(DaqSubsystem subsystem, double maximum, double minimum) {
    std::lock_guard lock(mutex_);
    Subsystem* s = find(subsystem);
    if (auto st = injected(SimDaqOp::SetRange, s)) return *st;
    if (const DaqStatus st = lookup(subsystem, {ol::kAnalogInput, ol::kAnalogOutput}, s); st != ol::kSuccess)
        return st;
    // The request must match a table entry within tolerance, and the table's exact values are
    // stored. Like the other setters, this changes only pendingAnalog until config.
    for (const auto& [max, min] : analogModel(*s).ranges) {
        if (near(max, maximum) && near(min, minimum)) {
            s->pendingAnalog.rangeMax = max;
            s->pendingAnalog.rangeMin = min;
            return ol::kSuccess;
        }
    }
    return simdaq::kBadRange;
}

DaqStatus SimulatedDaqLibrary::getRange(DaqSubsystem subsystem, double& maximum, double& minimum) {
    std::lock_guard lock(mutex_);
    Subsystem* s = find(subsystem);
    if (auto st = injected(SimDaqOp::GetRange, s)) return *st;
    if (const DaqStatus st = lookup(subsystem, {ol::kAnalogInput, ol::kAnalogOutput}, s); st != ol::kSuccess)
        return st;
    // Reports the pending range, so a value set before config reads back at once.
    maximum = s->pendingAnalog.rangeMax;
    minimum = s->pendingAnalog.rangeMin;
    return ol::kSuccess;
}

DaqStatus SimulatedDaqLibrary::setFilterCutoff(DaqSubsystem subsystem, int channel, double hertz) {
    std::lock_guard lock(mutex_);
    Subsystem* s = find(subsystem);
    if (auto st = injected(SimDaqOp::SetFilterCutoff, s, channel)) return *st;
    if (const DaqStatus st = lookup(subsystem, {ol::kAnalogInput}, s); st != ol::kSuccess) return st;
    if (channel < 0 || channel >= static_cast<int>(s->filterCutoff.size())) return simdaq::kBadChannel;
    // The negated test rejects NaN as well as negative values.
    if (!(hertz >= 0.0)) return simdaq::kBadSetting;
    s->filterCutoff[static_cast<std::size_t>(channel)] = hertz;
    return ol::kSuccess;
}

DaqStatus SimulatedDaqLibrary::getFilterCutoff(DaqSubsystem subsystem, int channel, double& hertz) {
    std::lock_guard lock(mutex_);
    Subsystem* s = find(subsystem);
    if (auto st = injected(SimDaqOp::GetFilterCutoff, s, channel)) return *st;
    if (const DaqStatus st = lookup(subsystem, {ol::kAnalogInput}, s); st != ol::kSuccess) return st;
    if (channel < 0 || channel >= static_cast<int>(s->filterCutoff.size())) return simdaq::kBadChannel;
    hertz = s->filterCutoff[static_cast<std::size_t>(channel)];
    return ol::kSuccess;
}

DaqStatus SimulatedDaqLibrary::config(DaqSubsystem subsystem) {
    std::lock_guard lock(mutex_);
    Subsystem* s = find(subsystem);
    if (auto st = injected(SimDaqOp::Config, s)) return *st;
    if (!s) return simdaq::kBadSubsystem;
    switch (s->type) {
        case ol::kAnalogInput:
        case ol::kAnalogOutput:
            s->appliedAnalog = s->pendingAnalog;
            break;
        case ol::kDigitalInput:
        case ol::kDigitalOutput:
            // A configurable port takes the direction of the element configured last.
            if (model_.configurablePorts) portOf(*s).output = s->type == ol::kDigitalOutput;
            break;
        case ol::kCounterTimer:
            // A failing counter configuration returns early, leaving configured unchanged.
            if (const DaqStatus st = configCounter(*s); st != ol::kSuccess) return st;
            break;
        default:
            break;
    }
    // Marks success for every subsystem type, including types with no settings to apply.
    s->configured = true;
    return ol::kSuccess;
}

}  // namespace talvane
