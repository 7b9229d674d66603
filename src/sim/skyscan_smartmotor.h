#pragma once
// Two daisy-chained SmartMotors as the SkyScan head's host sees them. Every byte received is
// echoed. A byte 0x80 + n addresses motor n (0x80 all of them; replies then come from motor
// 1 only); a command ends at a blank or a CR. Each motor runs the SkyScan program:
//   name=value     sets a variable (a, z, e, j, k, ...)
//   RSP            sample rate and firmware, "4000/540" (newer, "/5") or "4000/450"
//   RS, RW(0)      status word: motion bit 0x0001 (RS) or 0x0004 (RW(0)), fault bit 0x0020
//   RP, RPA        position in counts; Rname reports a variable (zz is the position when
//                  the program's revision is 92 or more)
//   GOSUB1         three values, valueGap ms apart: 4000, 2000, counts per revolution
//   GOSUB3         the program's revision
//   GOSUB4         motor 1 moves to count a, motor 2 to count z, at the set speed
//   GOSUB5         homes (motor 1 to 0, motor 2 to half a revolution) in homeTime ms; with
//                  e=1 it sends "HOMED" and CR when done
//   GOSUB10        reports EEPROM longword j; GOSUB11 stores k there. Locations 0-14 start
//                  with a valid axis data record of the motor.
// Values are sent as decimal text ended by CR.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "sim/skyscan_sim_output.h"
#include "sim/skyscan_sim_types.h"

namespace talvane {

struct SimSmartMotor {
    int address = 1;
    std::int32_t countsPerRev = 24000;
    bool firmware5 = true;
    int revision = 92;
    std::map<std::string, std::int32_t> variables;
    std::map<std::int32_t, std::int32_t> eeprom;
    // The current move: from startCount at startMs to targetCount at endMs.
    double startCount = 0.0;
    double targetCount = 0.0;
    std::int64_t startMs = 0;
    std::int64_t endMs = 0;
    std::optional<std::int32_t> reportedOverride;  // "position" control command, until a move
    std::string pending;  // command text being received
};

// The 60-byte axis data record (tag "KTW", version 1, the motor's address and axis, belt
// model, dates, serial number, comment and CRC-16/KERMIT) as 15 little-endian longwords.
std::array<std::int32_t, 15> simAxisDataRecord(int address);
std::uint16_t simAxisDataCrc(const std::uint8_t* bytes, std::size_t length);

class SmartMotorPair {
public:
    SmartMotorPair(const SkyScanSimOptions& options, SkyScanSimLine& line);

    void receive(char byte, std::int64_t now);

    SimSmartMotor& motor(int address) { return motors_[address == 2 ? 1 : 0]; }
    const SimSmartMotor& motor(int address) const { return motors_[address == 2 ? 1 : 0]; }
    std::int32_t position(int address, std::int64_t now) const;
    bool moving(int address, std::int64_t now) const;
    std::int32_t status(int address, std::int64_t now) const;

    static constexpr std::int32_t kStatusReady5 = 0x0001;
    static constexpr std::int32_t kMotionBit5 = 0x0004;
    static constexpr std::int32_t kMotionBit4 = 0x0001;
    static constexpr std::int32_t kFaultBit = 0x0020;  // inside both firmwares' fault masks
    static constexpr std::size_t kMaxCommandChars = 64;

private:
    void execute(SimSmartMotor& m, const std::string& command, bool replies, std::int64_t now);
    void startMove(SimSmartMotor& m, double target, std::int64_t durationMs, std::int64_t now);
    std::int32_t variable(const SimSmartMotor& m, const std::string& name, std::int64_t now) const;

    const SkyScanSimOptions& options_;
    SkyScanSimLine& line_;
    std::array<SimSmartMotor, 2> motors_;
    int selected_ = 0;  // 0: every motor
};

}  // namespace talvane
