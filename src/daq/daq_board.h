#pragma once
// DaqBoard: what Talvane knows of its one data-acquisition board, learnt once at start-up by
// InitDaqBoard: the device and subsystem handles, the analog ranges and gains, the counter/
// timer clocks and the digital layout (DT-302, DT-9812 or unknown). It also holds the cached
// port states of the digital I/O and the pulse timer table that pulses and trains share.
// The operations on the board (digital_io.h, digital_pulses.h, pulse_trains.h,
// analog_input.h) work only on the handles and tables kept here.

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "platform/thread_check.h"
#include "vendor/daq_library.h"

namespace talvane {

class StationLog;

struct VoltageRange {
    double minimum = 0.0;
    double maximum = 0.0;
};

struct AnalogSubsystemInfo {
    static constexpr int kMaxRanges = 5;
    static constexpr int kMaxGains = 8;

    DaqSubsystem handle = 0;
    std::array<VoltageRange, kMaxRanges> ranges{};
    int rangeCount = 0;
    std::array<double, kMaxGains> gains{};
    int gainCount = 0;
    bool binaryEncoding = false;
};

// Ports are indices into the digital input and digital output handle lists.
struct DigitalLayout {
    int inputBits = 0;
    int outputBits = 0;
    int firstInputPort = 0;
    int lastInputPort = 0;
    int firstOutputPort = 0;
    int lastOutputPort = 0;
};

// One pending long pulse or pulse train. Id 0 marks a train timed by the busy-wait.
struct PulseTimerEntry {
    std::uint32_t timerId = 0;
    std::int32_t info = 0;  // pulse information word
    bool onWindow = false;  // a timer of the main window rather than a window-less one
};

// At most 4 pending entries, in the order they were added. Used on the window thread only.
class PulseTimerTable {
public:
    static constexpr int kCapacity = 4;

    void clear() { count_ = 0; }
    int count() const { return count_; }
    bool full() const { return count_ >= kCapacity; }
    const PulseTimerEntry& at(int position) const { return entries_[static_cast<std::size_t>(position)]; }
    // False when the table is full.
    bool add(const PulseTimerEntry& entry);
    bool contains(std::uint32_t timerId, bool onWindow) const;

    struct Taken {
        int position = 0;
        PulseTimerEntry entry;
    };
    // Removes the first entry with this timer (later entries move up one place).
    std::optional<Taken> take(std::uint32_t timerId, bool onWindow);

private:
    static bool matches(const PulseTimerEntry& e, std::uint32_t timerId, bool onWindow) {
        return e.timerId == timerId && (timerId == 0 || e.onWindow == onWindow);
    }

    std::array<PulseTimerEntry, kCapacity> entries_{};
    int count_ = 0;
    ThreadAffinity thread_;
};

// The last known state of each digital port (its 8 lines in bits 0-7), 0xFF once the port is
// stored. Output ports are changed from the window thread and from the precise timer's thread
// (the end of a short pulse): a read-modify-write of a port and its board write are done
// under `mutex`.
struct PortCache {
    static constexpr std::int32_t kInitialState = 0xFF;

    std::mutex mutex;
    std::array<std::int32_t, 3> input{};
    std::array<std::int32_t, 3> output{};
};

class DaqBoard {
public:
    static constexpr int kMaxAnalog = 3;
    static constexpr int kMaxDigital = 3;
    static constexpr int kMaxCounterTimers = 4;
    static constexpr std::size_t kMaxNameLength = 79;  // board and driver names
    static constexpr std::size_t kMaxErrorTextLength = 79;
    static constexpr std::size_t kMaxVersionLength = 100;

    DaqBoard(DaqLibrary& library, StationLog& log);
    DaqBoard(const DaqBoard&) = delete;
    DaqBoard& operator=(const DaqBoard&) = delete;

    // Opens the first board the library can open, takes its inventory, decides the digital
    // layout, sets the port directions and empties the pulse timer table. Returns 0.
    int InitDaqBoard();

    // Enumeration callbacks (return true to go on).
    bool OnBoardFound(const std::string& boardName, const std::string& driverName);
    bool OnSubsystemFound(const std::string& boardName, int type, int element);
    // userValue: 10 × list (0 analog input, 1 analog output) + subsystem index.
    bool OnRangeOrGain(int capability, double first, double second, int userValue);

    void ConfigureDigitalPort(int port, bool output);

    DaqLibrary& library() { return library_; }
    StationLog& log() { return log_; }

    DaqDevice device() const { return device_; }
    const std::string& boardName() const { return boardName_; }
    const std::string& driverName() const { return driverName_; }
    DaqStatus boardStatus() const { return boardStatus_; }

    int analogInputCount() const { return analogInputCount_; }
    int analogOutputCount() const { return analogOutputCount_; }
    int digitalInputCount() const { return digitalInputCount_; }
    int digitalOutputCount() const { return digitalOutputCount_; }
    int counterTimerCount() const { return counterTimerCount_; }
    // 8 × channels of every digital subsystem stored, counted before the layout decision;
    // counter/timer c is numbered this total + c in pulse information words.
    int digitalBitTotal() const { return digitalBitTotal_; }

    // Slot i of a list (its handle is 0 where nothing was stored); i must be within the list's
    // capacity, which callers check.
    const AnalogSubsystemInfo& analogInput(int i) const { return analogInputs_[static_cast<std::size_t>(i)]; }
    const AnalogSubsystemInfo& analogOutput(int i) const { return analogOutputs_[static_cast<std::size_t>(i)]; }
    DaqSubsystem digitalInputHandle(int port) const { return digitalInputs_[static_cast<std::size_t>(port)]; }
    DaqSubsystem digitalOutputHandle(int port) const { return digitalOutputs_[static_cast<std::size_t>(port)]; }
    DaqSubsystem counterTimerHandle(int c) const { return counterTimers_[static_cast<std::size_t>(c)]; }
    int counterTimerClock(int c) const { return counterTimerClocks_[static_cast<std::size_t>(c)]; }

    const DigitalLayout& layout() const { return layout_; }
    // The line counts that the start-up channel check is given (both 0: no board).
    int inputLineCount() const { return layout_.inputBits; }
    int outputLineCount() const { return layout_.outputBits; }

    PortCache& ports() { return ports_; }
    PulseTimerTable& pulseTimers() { return pulseTimers_; }

private:
    void openBoard();
    void logVersions();
    void takeInventory();
    void enumerateRangesAndGains(AnalogSubsystemInfo& info, const char* kind, int list, int index);
    void decideLayout();

    DaqLibrary& library_;
    StationLog& log_;

    DaqDevice device_ = 0;
    std::string boardName_;
    std::string driverName_;
    DaqStatus boardStatus_ = 0;

    std::array<AnalogSubsystemInfo, kMaxAnalog> analogInputs_{};
    std::array<AnalogSubsystemInfo, kMaxAnalog> analogOutputs_{};
    std::array<DaqSubsystem, kMaxDigital> digitalInputs_{};
    std::array<DaqSubsystem, kMaxDigital> digitalOutputs_{};
    std::array<DaqSubsystem, kMaxCounterTimers> counterTimers_{};
    std::array<int, kMaxCounterTimers> counterTimerClocks_{};
    int analogInputCount_ = 0;
    int analogOutputCount_ = 0;
    int digitalInputCount_ = 0;
    int digitalOutputCount_ = 0;
    int counterTimerCount_ = 0;
    int digitalBitTotal_ = 0;

    DigitalLayout layout_{};
    PortCache ports_;
    PulseTimerTable pulseTimers_;
};

}  // namespace talvane
