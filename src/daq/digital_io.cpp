#include "daq/digital_io.h"

#include <algorithm>
#include <mutex>
#include <string>

#include "daq/daq_board.h"
#include "log/station_log.h"

namespace talvane {

namespace {

constexpr int kPortBits = 8;
constexpr int kPortMask = 0xFF;
constexpr int kIoChannel = 0;  // every port is read and written as channel 0
constexpr double kIoGain = 1.0;
// LevelOut's log shows at most this many lines, numbers above 98 as 99.
constexpr int kMaxLoggedLines = 8;
constexpr int kLargestLoggedLine = 99;

// Shown like the library's 32-bit value in hexadecimal.
unsigned long hex32(std::int32_t v) { return static_cast<unsigned long>(static_cast<std::uint32_t>(v)); }

}  // namespace

DigitalIo::DigitalIo(DaqBoard& board) : board_(board) {}

bool DigitalIo::isOutputLine(int line) const {
    // Both layouts have a single output port; the port bound keeps any other layout inside
    // the handle list as well.
    const DigitalLayout& layout = board_.layout();
    return line >= 0 && line < layout.outputBits && layout.firstOutputPort + line / kPortBits < DaqBoard::kMaxDigital;
}

// Read: GetSingleValue(input port's subsystem, channel 0, gain 1.0) -> status, the port's
// lines in bits 0-7.
int DigitalIo::GetDigitalInput(int line) {
    if (line == -1) return readAllInputs();
    StationLog& log = board_.log();
    const DigitalLayout& layout = board_.layout();
    if (line < 0 || line >= layout.inputBits || layout.firstInputPort + line / kPortBits >= DaqBoard::kMaxDigital) {
        log.LogLine("GetDigitalInput bit=%d is not an input line of this board", line);
        return kNoReading;
    }
    const int port = layout.firstInputPort + line / kPortBits;
    const int bit = line % kPortBits;
    const int mask = 1 << bit;
    PortCache& cache = board_.ports();
    std::int32_t cached = 0;
    {
        std::lock_guard lock(cache.mutex);
        cached = cache.input[static_cast<std::size_t>(port)];
    }
    log.LogLine("GetDigitalInput bit=%d  subSystem=%d  bitInSubsystem=%d  toggle=%d  Current state=%x", line, port,
                bit, mask, static_cast<unsigned>(cached));
    std::int32_t value = 0;
    const DaqStatus status =
        board_.library().getSingleValue(board_.digitalInputHandle(port), kIoChannel, kIoGain, value);
    log.LogLine("GetSingleValue result=%d  Value=%lx", status, hex32(value));
    if (status != ol::kSuccess) return kNoReading;
    {
        std::lock_guard lock(cache.mutex);
        cache.input[static_cast<std::size_t>(port)] = value & kPortMask;
    }
    return (value & mask) != 0 ? 1 : 0;
}

int DigitalIo::readAllInputs() {
    StationLog& log = board_.log();
    const DigitalLayout& layout = board_.layout();
    PortCache& cache = board_.ports();
    int result = 0;
    int lines = 0;
    bool whole = true;
    for (int port = std::min(layout.lastInputPort, DaqBoard::kMaxDigital - 1); port >= layout.firstInputPort;
         --port) {
        result <<= kPortBits;
        lines += kPortBits;
        std::int32_t value = 0;
        const DaqStatus status =
            board_.library().getSingleValue(board_.digitalInputHandle(port), kIoChannel, kIoGain, value);
        log.LogLine("GetSingleValue result=%d  Value=%lx", status, hex32(value));
        if (status != ol::kSuccess) {
            whole = false;
            continue;
        }
        std::lock_guard lock(cache.mutex);
        cache.input[static_cast<std::size_t>(port)] = value & kPortMask;
        result |= value & kPortMask;
    }
    if (whole && inputsRead_) inputsRead_(result, std::min(lines, layout.inputBits));
    return result;
}

// Write: PutSingleValue(output port's subsystem, channel 0, gain 1.0, the port's new state in
// bits 0-7) -> status. The port is never read back.
int DigitalIo::LevelOutBit(int line, int pulseType, int startStop) {
    StationLog& log = board_.log();
    if (!isOutputLine(line)) {
        log.LogLine("LevelOut bit=%d is not an output line of this board", line);
        return kWriteFailed;
    }
    const int port = board_.layout().firstOutputPort + line / kPortBits;
    const int bit = line % kPortBits;
    const int mask = 1 << bit;
    PortCache& cache = board_.ports();
    // Held from reading the cached state to storing the new one, so that the end of a short
    // pulse on the timer thread and a change on the window thread never undo each other.
    std::lock_guard lock(cache.mutex);
    std::int32_t& state = cache.output[static_cast<std::size_t>(port)];
    log.LogLine("LevelOut bit=%d  pulseType=%d  startStop=%d  subSystem=%d  bitInSubsystem=%d  toggle=%d  "
                "Current state=%d",
                line, pulseType, startStop, port, bit, mask, state);
    std::int32_t newState = 0;
    if (pulseType == kPulseLevel) {
        // A level other than 0 or 1 would spill into the neighbouring lines.
        newState = (state & ~mask) | ((startStop != 0 ? 1 : 0) << bit);
    } else {
        const int current = (state & mask) != 0 ? 1 : 0;
        log.LogLine("current=%d", current);
        if ((pulseType == kPulseNegative && current != startStop) ||
            (pulseType == kPulsePositive && current == startStop))
            return kWrongState;
        newState = state ^ mask;
    }
    log.LogLine("newState=%d", newState);
    const DaqStatus status =
        board_.library().putSingleValue(board_.digitalOutputHandle(port), kIoChannel, kIoGain, newState);
    log.LogLine("PutSingleValue result=%d", status);
    if (status != ol::kSuccess) return kWriteFailed;
    state = newState;
    return kOk;
}

int DigitalIo::LevelOut(std::span<const int> lines, int value) {
    StationLog& log = board_.log();
    const int count = static_cast<int>(lines.size());
    std::string text;
    for (int i = 0; i < std::min(count, kMaxLoggedLines); ++i) {
        text += ' ';
        text += std::to_string(std::min(lines[static_cast<std::size_t>(i)], kLargestLoggedLine));
    }
    log.LogLine("LevelOut: %d-bit %s  value=%d", count, text.c_str(), value);

    if (count < 1 || count > kMaxLoggedLines) log.LogLine("LevelOut bad # bits=%d", count);
    const DigitalLayout& layout = board_.layout();
    const auto portOf = [&](int line) { return layout.firstOutputPort + line / kPortBits; };
    for (int i = 1; i < count; ++i)
        if (portOf(lines[static_cast<std::size_t>(i)]) != portOf(lines[0])) {
            log.LogLine("LevelOut bits not in same subsystem=%d", i);
            break;
        }
    const auto bits = static_cast<std::uint32_t>(value);
    if (count < 32 && (bits >> count) != 0) log.LogLine("LevelOut bad value=%d", value);
    if (count < 1) return kWriteFailed;  // no line names the port to write
    for (int line : lines)
        if (!isOutputLine(line)) {
            log.LogLine("LevelOut bit=%d is not an output line of this board", line);
            return kWriteFailed;
        }

    const int port = portOf(lines[0]);
    PortCache& cache = board_.ports();
    std::lock_guard lock(cache.mutex);
    std::int32_t& state = cache.output[static_cast<std::size_t>(port)];
    std::int32_t newState = state;
    for (int i = 0; i < count; ++i) {
        // A line of another port lands at its bit position within the first line's port.
        const int bit = lines[static_cast<std::size_t>(i)] % kPortBits;
        newState &= ~(1 << bit);
        if (i < 32 && ((bits >> i) & 1u) != 0) newState |= 1 << bit;
    }
    log.LogLine("newState=%d", newState);
    const DaqStatus status =
        board_.library().putSingleValue(board_.digitalOutputHandle(port), kIoChannel, kIoGain, newState);
    log.LogLine("PutSingleValue result=%d", status);
    if (status != ol::kSuccess) return kWriteFailed;
    state = newState;
    return kOk;
}

}  // namespace talvane
