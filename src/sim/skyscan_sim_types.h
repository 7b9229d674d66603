#pragma once
// Settings of a simulated SkyScan head: which head it plays, how it moves and answers, and the
// fault switches that make the link's failure paths reachable on purpose. Faults can change
// while the simulator runs (skyscan-sim's control FIFO and signals).

#include <array>
#include <cstdint>
#include <string>

namespace talvane {

enum class SkyScanSimModel { SmartMotor, SkyScan4 };

struct SkyScanFaults {
    bool silent = false;   // an unplugged head: nothing is received, nothing sent
    int faultMotors = 0;   // bit 0 motor 1, bit 1 motor 2: fault bit in their status words
                           // (SkyScan4: any bit makes "S?" answer 0)
    bool garbage = false;  // every reply (not the echo) comes as noise of the same length
    int unsolicitedMs = 0;  // > 0: an unasked line every so many ms
    int slowEchoMs = 0;     // > 0: each echo (SkyScan4: each reply) leaves that much late
    bool stuck = false;     // moves never end: the motion bit stays set, the position stays
    bool stalled = false;   // the line takes no more bytes from the host: its writes block
                            // (served on a pty: the device's output is stopped)
};

struct SkyScanSimOptions {
    SkyScanSimModel model = SkyScanSimModel::SmartMotor;
    double speedDegPerSec = 30.0;
    // SmartMotor pair, index 0 motor 1 (azimuth), index 1 motor 2 (zenith).
    std::array<std::int32_t, 2> countsPerRev{24000, 24000};  // also the third value of GOSUB1
    std::array<bool, 2> firmware5{true, true};             // "RSP " answer contains "/5"
    std::array<int, 2> revision{92, 92};                   // GOSUB3 answer
    int valueGapMs = 150;  // pause between the three values of GOSUB1 (host reads them apart)
    int homeTimeMs = 3000;
    // SkyScan4 head.
    std::string identification = "SkyScan4 simulator (skyscan-sim)";
    std::array<int, 3> configItems{1200, -350, 1};  // answers of "C0?", "C1?", "C2?"
    SkyScanFaults faults;
};

// Lines the simulated heads send of their own (the unsolicited fault) and when homed.
constexpr const char* kSimUnsolicitedText = "*SKYSCAN-SIM*\r";
constexpr const char* kSimSmartMotorHomed = "HOMED\r";  // six characters, as subroutine 5 sends
constexpr const char* kSimSkyScan4Homed = "HOME COMPLETE\r";

}  // namespace talvane
