/*
 * Simulates the two daisy-chained motors behind the SkyScan head. receive echoes each byte, tracks
 * which motor a high-bit byte selects, and collects text per listening motor until a blank or CR.
 * It then hands each command to execute, which answers through the shared line or changes the
 * motor's variables, EEPROM map or move. A move is stored only as start and target counts with
 * start and end times, so position, moving and status work out their answers from those and the
 * caller's clock, with no stepping. Each motor's EEPROM starts with the record from
 * simAxisDataRecord, checksummed by simAxisDataCrc.
 */
#include "sim/skyscan_smartmotor.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace talvane {

namespace {

// First of the three GOSUB1 values; RSP's reply text carries the same figure as a literal.
constexpr std::int32_t kSampleRate = 4000;
constexpr std::int32_t kEncoderValue = 2000;
// The 60-byte record read as 4-byte words.
constexpr int kAxisRecordLongwords = 15;
// The longest move GOSUB4 may schedule, in milliseconds, applied while the duration is still a
// double so the int64 conversion cannot overflow.
constexpr double kMaxMoveMs = 86400000.0;

// Accepts "name=value" only when the name is non-empty and alphanumeric and the value is a whole
// decimal integer with nothing after it. "a=12000" gives name "a" and value 12000, while "=5",
// "a=" and "a=12x" return false and fall through to the other commands. Out-of-range values clamp,
// so "a=99999999999" stores INT32_MAX.
bool isAssignment(const std::string& command, std::string& name, std::int32_t& value) {
    const std::size_t eq = command.find('=');
    if (eq == std::string::npos || eq == 0) return false;
    name = command.substr(0, eq);
    if (!std::all_of(name.begin(), name.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)); }))
        return false;
    const std::string text = command.substr(eq + 1);
    char* end = nullptr;
    const long long v = std::strtoll(text.c_str(), &end, 10);
    // The empty test must come first: on an empty text strtoll leaves end at the start, which
    // already points at the terminator.
    if (text.empty() || *end != '\0') return false;
    value = static_cast<std::int32_t>(std::clamp<long long>(v, INT32_MIN, INT32_MAX));
    return true;
}

std::string number(std::int32_t v) { return std::to_string(v) + "\r"; }

}  // namespace

// Bitwise CRC-16 starting from 0, shifting right (least significant bit first) with no final
// inversion; a zero length returns 0.
std::uint16_t simAxisDataCrc(const std::uint8_t* bytes, std::size_t length) {
    std::uint16_t crc = 0;
    for (std::size_t i = 0; i < length; ++i) {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) != 0 ? static_cast<std::uint16_t>((crc >> 1) ^ 0x8408) : crc >> 1;
    }
    return crc;
}

// Lays the record out as bytes first, then packs it into little-endian longwords, so GOSUB10
// reports exactly the bytes the CRC covered. The CRC covers bytes 0-55 and fills the last word,
// whose upper half stays 0.
std::array<std::int32_t, 15> simAxisDataRecord(int address) {
    std::uint8_t record[60] = {};
    // Four bytes are copied, so the tag's terminator makes byte 3 zero.
    std::memcpy(record, "KTW", 4);
    // Little-endian writer; each use keeps at + 3 below 60.
    const auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) record[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    put32(4, 1);  // data structure version
    record[8] = static_cast<std::uint8_t>(address);
    record[9] = static_cast<std::uint8_t>(address);  // axis: motor 1 azimuth, motor 2 zenith
    record[10] = 1;                                   // belt-driven
    put32(12, 20040315);
    put32(16, 20040315);
    put32(20, 1000 + static_cast<std::uint32_t>(address));
    const std::string comment = "skyscan-sim motor " + std::to_string(address);
    // The comment field is bytes 24-55; longer text is cut at 32 bytes and shorter text leaves
    // zeros after it.
    std::memcpy(record + 24, comment.data(), std::min<std::size_t>(comment.size(), 32));
    put32(56, simAxisDataCrc(record, 56));
    std::array<std::int32_t, 15> words{};
    for (int i = 0; i < kAxisRecordLongwords; ++i) {
        std::uint32_t v = 0;
        // Byte 4i becomes the least significant byte, matching put32.
        for (int b = 0; b < 4; ++b) v |= std::uint32_t{record[4 * i + b]} << (8 * b);
        words[i] = static_cast<std::int32_t>(v);
    }
    return words;
}

// Settings index 0 goes to address 1 (azimuth) and index 1 to address 2 (zenith).
SmartMotorPair::SmartMotorPair(const SkyScanSimOptions& options, SkyScanSimLine& line)
    : options_(options), line_(line) {
    for (int i = 0; i < 2; ++i) {
        SimSmartMotor& m = motors_[i];
        m.address = i + 1;
        m.countsPerRev = options.countsPerRev[i];
        m.firmware5 = options.firmware5[i];
        m.revision = options.revision[i];
        // Parked at azimuth 0 and zenith 0 (the middle of the zenith motor's range).
        m.startCount = m.targetCount = i == 0 ? 0.0 : m.countsPerRev / 2.0;
        // Locations 0-14 hold the record; every other location reads 0 until GOSUB11 writes it.
        const auto record = simAxisDataRecord(m.address);
        for (int j = 0; j < kAxisRecordLongwords; ++j) m.eeprom[j] = record[j];
    }
}

// An override from the control command wins. Next, with the stuck fault, a motor whose target
// differs from its start stays at its start. During a move the count is linear in time, and after
// it the count is the target. Start 0, target 12000, startMs 1000, endMs 3000 and now 2500 give
// 12000 * 1500 / 2000 = 9000. The endMs > startMs guard keeps a zero-length move from dividing by
// zero.
std::int32_t SmartMotorPair::position(int address, std::int64_t now) const {
    const SimSmartMotor& m = motor(address);
    if (m.reportedOverride) return *m.reportedOverride;
    double count = m.targetCount;
    if (options_.faults.stuck && m.targetCount != m.startCount)
        count = m.startCount;
    else if (now < m.endMs && m.endMs > m.startMs)
        count = m.startCount + (m.targetCount - m.startCount) * static_cast<double>(now - m.startMs) /
                                   static_cast<double>(m.endMs - m.startMs);
    return static_cast<std::int32_t>(std::lround(count));
}

bool SmartMotorPair::moving(int address, std::int64_t now) const {
    const SimSmartMotor& m = motor(address);
    // Under the stuck fault an unfinished move never ends, whatever the clock says.
    if (options_.faults.stuck && m.targetCount != m.startCount) return true;
    return now < m.endMs;
}

std::int32_t SmartMotorPair::status(int address, std::int64_t now) const {
    const SimSmartMotor& m = motor(address);
    // Firmware-5 words always carry the ready bit and use 0x0004 for motion; older firmware
    // reports motion as 0x0001 and nothing else. A fault mask of 2 faults only motor 2.
    std::int32_t word = m.firmware5 ? kStatusReady5 : 0;
    if (moving(address, now)) word |= m.firmware5 ? kMotionBit5 : kMotionBit4;
    if ((options_.faults.faultMotors & (1 << (address - 1))) != 0) word |= kFaultBit;
    return word;
}

void SmartMotorPair::startMove(SimSmartMotor& m, double target, std::int64_t durationMs, std::int64_t now) {
    // position returns any override, so an overridden count becomes the new start before the
    // override is cleared. A move started mid-flight continues from the interpolated count.
    m.startCount = position(m.address, now);
    m.reportedOverride.reset();
    m.targetCount = target;
    m.startMs = now;
    // A negative duration clamps to 0, so the move ends at once and moving reports false.
    m.endMs = now + std::max<std::int64_t>(durationMs, 0);
}

std::int32_t SmartMotorPair::variable(const SimSmartMotor& m, const std::string& name, std::int64_t now) const {
    // For revision 92 and later, zz reads the live position; any variable never set reads 0.
    if (name == "zz" && m.revision >= 92) return position(m.address, now);
    const auto it = m.variables.find(name);
    return it == m.variables.end() ? 0 : it->second;
}

void SmartMotorPair::receive(char byte, std::int64_t now) {
    // Every byte is echoed before it is interpreted, including address bytes.
    line_.echo(byte, now);
    const auto code = static_cast<unsigned char>(byte);
    // Selects address code - 0x80 (0 meaning all motors) and drops every motor's partial command,
    // so text straddling a reselection is lost.
    if (code >= 0x80) {
        selected_ = code - 0x80;
        for (SimSmartMotor& m : motors_) m.pending.clear();
        return;
    }
    const bool ends = byte == ' ' || byte == '\r';
    for (SimSmartMotor& m : motors_) {
        // With selected_ 0 each motor collects the same text; otherwise only the matching motor
        // does.
        if (selected_ != 0 && selected_ != m.address) continue;
        if (!ends) {
            // Characters past the limit are dropped silently, and the truncated command still
            // runs.
            if (m.pending.size() < kMaxCommandChars) m.pending += byte;
            continue;
        }
        const std::string command = m.pending;
        m.pending.clear();
        // Consecutive separators produce empty commands, which are skipped without being recorded.
        if (command.empty()) continue;
        line_.record(std::to_string(m.address) + ":" + command);
        // Addressed to all: only motor 1 answers, so that replies do not collide.
        execute(m, command, selected_ != 0 || m.address == 1, now);
    }
}

void SmartMotorPair::execute(SimSmartMotor& m, const std::string& command, bool replies, std::int64_t now) {
    const auto answer = [&](std::string text, std::int64_t delayMs = 0) {
        if (replies) line_.reply(std::move(text), now, delayMs);
    };
    std::string name;
    std::int32_t value = 0;
    // Assignments are tested first, so "RS=1" sets a variable named RS rather than reading status.
    if (isAssignment(command, name, value)) {
        m.variables[name] = value;
    } else if (command == "RSP") {
        answer(m.firmware5 ? "4000/540\r" : "4000/450\r");
    } else if (command == "RS" || command == "RW(0)") {
        answer(number(status(m.address, now)));
    } else if (command == "RP" || command == "RPA") {
        answer(number(position(m.address, now)));
    } else if (command == "GOSUB1") {
        // The three values are scheduled at 0, gap and 2 * gap ms; a negative gap counts as 0.
        const std::int64_t gap = std::max(options_.valueGapMs, 0);
        answer(number(kSampleRate));
        answer(number(kEncoderValue), gap);
        answer(number(m.countsPerRev), 2 * gap);
    } else if (command == "GOSUB3") {
        answer(number(m.revision));
    } else if (command == "GOSUB4") {
        const double target = variable(m, m.address == 1 ? "a" : "z", now);
        // With 24000 counts per revolution at 10 deg/s this is 666.67 counts/s, so going from 0 to
        // 12000 takes 18 s (18000 ms). The 1e-6 floors turn a zero or negative speed into the
        // one-day cap instead of a division by zero.
        const double countsPerSec = std::max(options_.speedDegPerSec, 1e-6) * m.countsPerRev / 360.0;
        const double seconds = std::abs(target - position(m.address, now)) / std::max(countsPerSec, 1e-6);
        // At most a day: a crawling speed must not overflow the clock.
        startMove(m, target, static_cast<std::int64_t>(std::min(seconds * 1000.0, kMaxMoveMs)), now);
    } else if (command == "GOSUB5") {
        startMove(m, m.address == 1 ? 0.0 : m.countsPerRev / 2.0, options_.homeTimeMs, now);
        // The move starts even on a motor that stays silent. "HOMED" is scheduled for the move's
        // end only when e is 1 and this motor answers.
        if (variable(m, "e", now) == 1 && replies) line_.replyAt(m.endMs, kSimSmartMotorHomed);
    } else if (command == "GOSUB10") {
        // The location is taken from variable j; a location never written answers 0.
        const auto it = m.eeprom.find(variable(m, "j", now));
        answer(number(it == m.eeprom.end() ? 0 : it->second));
    } else if (command == "GOSUB11") {
        m.eeprom[variable(m, "j", now)] = variable(m, "k", now);
    } else if (command.size() > 1 && command[0] == 'R') {
        answer(number(variable(m, command.substr(1), now)));
    }
    // Anything else is not in the program; a real motor ignores it too.
}

}  // namespace talvane
