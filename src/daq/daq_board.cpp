/*
 * Opens the board and learns its layout once: InitDaqBoard opens the first board the library can
 * initialise, logs the SDK and driver versions, lists the subsystems, then lists each analog
 * subsystem's ranges and gains, picks the digital layout from the port counts and finally sets
 * each port's direction. The listing runs through library callbacks that fill DaqBoard's
 * fixed-size arrays and counters, so each step reads what the one before it stored. Each digital
 * port's cached state starts at 0xFF as its subsystem is stored. The pulse timer table here is an
 * ordered list of at most four pending entries, kept on the window thread.
 */
#include "daq/daq_board.h"

#include <algorithm>
#include <climits>
#include <cstdio>

#include "log/station_log.h"

namespace talvane {

namespace {

// Set into each version text before the library call, so the log shows it wherever the library
// leaves the text unchanged.
constexpr const char* kUnknownVersion = "[unknown]";
// Analog output subsystems are told apart from inputs in the range/gain user value.
constexpr int kAnalogInputList = 0;
// Tens digit of the user value passed through capability listing; the units digit is the subsystem
// slot, which stays below 10 because kMaxAnalog is 3.
constexpr int kAnalogOutputList = 1;

// The DT-302's three configurable ports: ports 1-2 in (15 lines), port 0 out.
constexpr int kDt302Ports = 3;
// The layout's input line count, one less than the 16 bits that input ports 1 and 2 give together.
constexpr int kDt302InputBits = 15;
// The DT-9812: one fixed input and one fixed output port.
constexpr int kDt9812Ports = 1;
constexpr int kPortBits = 8;

// Copies at most limit characters and returns shorter text whole, so a 120-character error text
// keeps its first 79.
std::string clip(const std::string& text, std::size_t limit) { return text.substr(0, std::min(text.size(), limit)); }

// A clock frequency truncated to whole hertz; a value no int can hold counts as no clock.
int truncateHz(double hz) {
    // The negated comparison also rejects NaN, which fails every comparison; 4000000.7 Hz gives
    // 4000000, while -1 or 3e9 give 0.
    if (!(hz >= 0.0) || hz > static_cast<double>(INT_MAX)) return 0;
    return static_cast<int>(hz);
}

}  // namespace

bool PulseTimerTable::add(const PulseTimerEntry& entry) {
    TALVANE_ASSERT_THREAD(thread_.onBoundThread(), "the pulse timer table is window thread only");
    // A full table refuses the entry and leaves the existing four untouched.
    if (full()) return false;
    // count_ stays within kCapacity because full() was checked; entries are appended, so positions
    // keep the order in which they were added.
    entries_[static_cast<std::size_t>(count_++)] = entry;
    return true;
}

bool PulseTimerTable::contains(std::uint32_t timerId, bool onWindow) const {
    // Scans from the oldest entry and stops at the first match; unlike add and take, this scan
    // asserts no thread.
    for (int i = 0; i < count_; ++i)
        if (matches(entries_[static_cast<std::size_t>(i)], timerId, onWindow)) return true;
    return false;
}

// Returns the position the entry had before removal together with a copy of it, so a caller can
// tell which pending slot ended.
std::optional<PulseTimerTable::Taken> PulseTimerTable::take(std::uint32_t timerId, bool onWindow) {
    TALVANE_ASSERT_THREAD(thread_.onBoundThread(), "the pulse timer table is window thread only");
    for (int i = 0; i < count_; ++i) {
        if (!matches(entries_[static_cast<std::size_t>(i)], timerId, onWindow)) continue;
        Taken taken{i, entries_[static_cast<std::size_t>(i)]};
        // Closing the gap keeps the rest in the order they were added: taking position 1 of 3
        // moves position 2 to 1, and the count becomes 2.
        for (int j = i + 1; j < count_; ++j)
            entries_[static_cast<std::size_t>(j - 1)] = entries_[static_cast<std::size_t>(j)];
        --count_;
        return taken;
    }
    return std::nullopt;
}

DaqBoard::DaqBoard(DaqLibrary& library, StationLog& log) : library_(library), log_(log) {}

// The order matters: the layout reads the subsystem counts that the inventory left, and port
// configuration needs both the layout and the stored handles.
int DaqBoard::InitDaqBoard() {
    // The precise timer service of this platform has no capability query that could fail,
    // so the board is always opened.
    openBoard();
    logVersions();
    takeInventory();
    decideLayout();
    // For the DT-302 this configures input ports 1 and 2 and output port 0; for the DT-9812 it
    // configures port 0 of each list.
    for (int p = layout_.firstInputPort; p <= layout_.lastInputPort; ++p) ConfigureDigitalPort(p, false);
    for (int p = layout_.firstOutputPort; p <= layout_.lastOutputPort; ++p) ConfigureDigitalPort(p, true);
    // Entries left from an earlier start-up are dropped.
    pulseTimers_.clear();
    return 0;
}

void DaqBoard::openBoard() {
    // Reset so that OnBoardFound, which asks to go on while device_ is 0, starts the search
    // afresh.
    device_ = 0;
    const DaqStatus status = library_.enumBoards(
        [this](const std::string& board, const std::string& driver) { return OnBoardFound(board, driver); });
    log_.LogLine("Driver init  Result=%d", status);
    if (status != ol::kSuccess) {
        // On failure the library's error text takes the place of the driver name, so the log line
        // below shows the reason.
        driverName_ = clip(library_.errorText(status), kMaxErrorTextLength);
        library_.terminateBoard(device_);
        device_ = 0;  // a terminated device is not used again
    }
    log_.LogLine("Board name=\"%s\"", boardName_.c_str());
    log_.LogLine("Board entry=\"%s\"", driverName_.c_str());
    log_.LogLine("Board status=%d", boardStatus_);
    // A board found but not initialised is also closed; boardStatus_ is whatever the last
    // OnBoardFound got from initBoard.
    if (boardStatus_ != ol::kSuccess) {
        library_.terminateBoard(device_);
        device_ = 0;
    }
}

bool DaqBoard::OnBoardFound(const std::string& boardName, const std::string& driverName) {
    boardName_ = clip(boardName, kMaxNameLength);
    driverName_ = clip(driverName, kMaxNameLength);
    // initBoard writes device_; returning true while it is still 0 makes the listing try the next
    // board, so the first board that yields a device ends the search.
    boardStatus_ = library_.initBoard(boardName_, device_);
    return device_ == 0;
}

void DaqBoard::logVersions() {
    std::string text = kUnknownVersion;
    DaqStatus status = library_.getVersion(text);
    log_.LogLine("Get version result=%d   SDK version is \"%s\"", status, clip(text, kMaxVersionLength).c_str());
    text = kUnknownVersion;
    status = library_.getDriverVersion(device_, text);
    log_.LogLine("Get driver version result=%d   Version is \"%s\"", status,
                 clip(text, kMaxVersionLength).c_str());
}

void DaqBoard::takeInventory() {
    // Counters restart at zero so that a repeated InitDaqBoard does not append to the earlier
    // inventory.
    analogInputCount_ = analogOutputCount_ = digitalInputCount_ = digitalOutputCount_ = counterTimerCount_ = 0;
    digitalBitTotal_ = 0;
    library_.enumSubsystems(device_, [this](const std::string& board, int type, int element) {
        return OnSubsystemFound(board, type, element);
    });
    log_.LogLine("Subsystem enumeration: nAD=%d nDA=%d nDIn=%d nDOut=%d nCtrTim=%d nDIOBits=%d", analogInputCount_,
                 analogOutputCount_, digitalInputCount_, digitalOutputCount_, counterTimerCount_, digitalBitTotal_);
    // Ranges and gains are asked for only after every subsystem is stored, each call with its own
    // list and slot number.
    for (int i = 0; i < analogInputCount_; ++i)
        enumerateRangesAndGains(analogInputs_[static_cast<std::size_t>(i)], "A/D", kAnalogInputList, i);
    for (int i = 0; i < analogOutputCount_; ++i)
        enumerateRangesAndGains(analogOutputs_[static_cast<std::size_t>(i)], "D/A", kAnalogOutputList, i);
    for (int i = 0; i < digitalInputCount_; ++i)
        log_.LogLine("Subsystem handle DIn %d = %d", i, static_cast<int>(digitalInputs_[static_cast<std::size_t>(i)]));
    for (int i = 0; i < digitalOutputCount_; ++i)
        log_.LogLine("Subsystem handle DOut %d = %d", i,
                     static_cast<int>(digitalOutputs_[static_cast<std::size_t>(i)]));
    for (int i = 0; i < counterTimerCount_; ++i)
        log_.LogLine("Subsystem handle CtrTim %d = %d", i,
                     static_cast<int>(counterTimers_[static_cast<std::size_t>(i)]));
}

void DaqBoard::enumerateRangesAndGains(AnalogSubsystemInfo& info, const char* kind, int list, int index) {
    log_.LogLine("Subsystem handle %s %d = %d", kind, index, static_cast<int>(info.handle));
    info.rangeCount = 0;
    info.gainCount = 0;
    // Analog output slot 2 gives 1 × 10 + 2 = 12, which OnRangeOrGain splits back into list 1 and
    // slot 2.
    const int userValue = list * 10 + index;
    const auto callback = [this, userValue](int capability, double first, double second) {
        return OnRangeOrGain(capability, first, second, userValue);
    };
    // One callback serves both capabilities; OnRangeOrGain tells ranges from gains by the
    // capability argument.
    DaqStatus status = library_.enumSSCaps(info.handle, ol::kCapRanges, callback);
    log_.LogLine("EnumSSCaps ranges result=%d", status);
    status = library_.enumSSCaps(info.handle, ol::kCapGains, callback);
    log_.LogLine("EnumSSCaps gains result=%d", status);
}

// Always returns true, so the listing goes past subsystems that are not stored; a type whose list
// is full is logged with an empty type name.
bool DaqBoard::OnSubsystemFound(const std::string& boardName, int type, int element) {
    DaqSubsystem handle = 0;
    DaqStatus status = library_.getDASS(device_, type, element, handle);
    log_.LogLine("GetDASS result=%d", status);
    int channels = 0;
    status = library_.getSSCaps(handle, ol::kCapChannels, channels);
    log_.LogLine("GetSSCaps result=%d  Channels=%d", status, channels);

    const auto storeAnalog = [&](std::array<AnalogSubsystemInfo, kMaxAnalog>& list, int& count) {
        AnalogSubsystemInfo& info = list[static_cast<std::size_t>(count)];
        // Resetting the slot clears the ranges and gains of any earlier start-up before the new
        // ones are listed.
        info = AnalogSubsystemInfo{};
        info.handle = handle;
        int binary = 0;
        const DaqStatus st = library_.getSSCaps(handle, ol::kCapBinaryEncoding, binary);
        info.binaryEncoding = binary != 0;
        log_.LogLine("GetSSCaps result=%d  Binary encoding=%d", st, binary);
        ++count;
    };
    const auto storeDigital = [&](std::array<DaqSubsystem, kMaxDigital>& list, std::array<std::int32_t, 3>& states,
                                  int& count) {
        list[static_cast<std::size_t>(count)] = handle;
        // A negative channel count adds nothing; three ports of one channel each give 24, the
        // number from which counter/timer numbering starts.
        digitalBitTotal_ += kPortBits * std::max(channels, 0);
        {
            // The cache is shared with the digital I/O operations, which read and write it under
            // this mutex.
            std::lock_guard lock(ports_.mutex);
            states[static_cast<std::size_t>(count)] = PortCache::kInitialState;
        }
        ++count;
    };

    const char* typeName = "";
    switch (type) {
        case ol::kAnalogInput:
            if (analogInputCount_ < kMaxAnalog) {
                typeName = "analog input";
                storeAnalog(analogInputs_, analogInputCount_);
            }
            break;
        case ol::kAnalogOutput:
            if (analogOutputCount_ < kMaxAnalog) {
                typeName = "analog output";
                storeAnalog(analogOutputs_, analogOutputCount_);
            }
            break;
        case ol::kDigitalInput:
            if (digitalInputCount_ < kMaxDigital) {
                typeName = "digital input";
                storeDigital(digitalInputs_, ports_.input, digitalInputCount_);
            }
            break;
        case ol::kDigitalOutput:
            if (digitalOutputCount_ < kMaxDigital) {
                typeName = "digital output";
                storeDigital(digitalOutputs_, ports_.output, digitalOutputCount_);
            }
            break;
        // Serial ports are named in the log but not stored.
        case ol::kSerialPort: typeName = "serial port"; break;
        case ol::kCounterTimer:
            if (counterTimerCount_ < kMaxCounterTimers) {
                typeName = "counter/timer";
                const auto c = static_cast<std::size_t>(counterTimerCount_);
                counterTimers_[c] = handle;
                double hz = 0.0;
                const DaqStatus st = library_.getClockFrequency(handle, hz);
                // The clock is kept in whole hertz, or 0 when no int can hold the frequency.
                counterTimerClocks_[c] = truncateHz(hz);
                log_.LogLine("GetClockFrequency result=%d  Freq=%le", st, hz);
                ++counterTimerCount_;
            }
            break;
        default: typeName = "*unknown*"; break;
    }
    log_.LogLine("Subsystem \"%s\" is type %s  Element %d has %d channels", boardName.c_str(), typeName, element,
                 channels);
    return true;
}

bool DaqBoard::OnRangeOrGain(int capability, double first, double second, int userValue) {
    // Decodes the user value built by enumerateRangesAndGains: 12 means the output list and slot
    // 2, while 2 means the input list and slot 2.
    const bool output = userValue / 10 == kAnalogOutputList;
    const int index = userValue % 10;
    char name[16];
    std::snprintf(name, sizeof name, "%s%d", output ? "DA" : "AD", index);
    // Keeps the array index in bounds for any user value other than those enumerateRangesAndGains
    // builds.
    if (index < 0 || index >= kMaxAnalog) {
        log_.LogLine("%s unknown %d is %g, %g", name, capability, first, second);
        return true;
    }
    AnalogSubsystemInfo& info = (output ? analogOutputs_ : analogInputs_)[static_cast<std::size_t>(index)];
    switch (capability) {
        case ol::kCapRanges:
            // first is stored as the maximum and second as the minimum, so (10, -10) becomes -10
            // to +10.
            if (info.rangeCount < AnalogSubsystemInfo::kMaxRanges)
                info.ranges[static_cast<std::size_t>(info.rangeCount++)] = VoltageRange{second, first};
            log_.LogLine("%s range %d=%g - %g", name, info.rangeCount - 1, first, second);
            break;
        case ol::kCapGains:
            // Values past the slot's capacity are only logged, not stored.
            if (info.gainCount < AnalogSubsystemInfo::kMaxGains)
                info.gains[static_cast<std::size_t>(info.gainCount++)] = first;
            log_.LogLine("%s gain %d=%g", name, info.gainCount - 1, first);
            break;
        default: log_.LogLine("%s unknown %d is %g, %g", name, capability, first, second); break;
    }
    return true;
}

void DaqBoard::decideLayout() {
    layout_ = DigitalLayout{};
    // The board is identified by its digital port counts alone: three inputs and three outputs
    // mean DT-302, and one of each means DT-9812.
    if (digitalInputCount_ == kDt302Ports && digitalOutputCount_ == kDt302Ports) {
        layout_ = DigitalLayout{kDt302InputBits, kPortBits, 1, 2, 0, 0};
        // The DT-302's counts are cut to the ports the layout uses, while digitalBitTotal_ keeps
        // the figure it got from all six stored subsystems.
        digitalInputCount_ = 2;
        digitalOutputCount_ = 1;
    } else if (digitalInputCount_ == kDt9812Ports && digitalOutputCount_ == kDt9812Ports) {
        layout_ = DigitalLayout{kPortBits, kPortBits, 0, 0, 0, 0};
    } else {
        // The layout stays all zero, so no line counts as an input or output line.
        log_.LogLine("Unknown digital I/O for this board; expected DT-302 (3 ports, configurable) or DT-9812 "
                     "(2 ports, fixed) type");
    }
}

// setDataFlow(port's subsystem, 801 single value) -> status; config(subsystem) -> status.
void DaqBoard::ConfigureDigitalPort(int port, bool output) {
    log_.LogLine("Digital I/O configure subsystem %d as %s", port, output ? "output" : "input");
    // The bound check keeps the handle lookups inside the three-entry lists.
    if (port < 0 || port >= kMaxDigital) {
        log_.LogLine("Digital I/O subsystem %d does not exist", port);
        return;
    }
    const DaqSubsystem handle = output ? digitalOutputHandle(port) : digitalInputHandle(port);
    // Single-value data flow: each port is then read or written as one value at a time.
    DaqStatus status = library_.setDataFlow(handle, ol::kDataFlowSingleValue);
    log_.LogLine("Set data flow result=%d", status);
    status = library_.config(handle);
    log_.LogLine("Configure result=%d", status);
}

}  // namespace talvane
