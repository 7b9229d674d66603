#pragma once
// The operations a SkyScan pointing head is driven with: initialise, home, point and query,
// over the link of skyscan_link.h, in the protocol that SkyScan_model chooses:
//   - 4, the SkyScan4 head: ASCII lines ended by CR (SendLine), text replies;
//   - any other value, two daisy-chained SmartMotors, motor 1 azimuth and motor 2 zenith:
//     every command addressed to one motor and sent byte by byte with echo (ByChars). The
//     host sets variables of the motor's program ("a=%5.5d ") and runs its subroutines
//     ("GOSUB4 "): 1 reports three integers, the third being counts per revolution;
//     3 the program's revision; 4 moves motor 1 to count a, motor 2 to count z; 5 homes and,
//     when e is 1, sends six characters when done; 10 and 11 read and write EEPROM longword j
//     (through k). Variable zz of a motor-2 program of revision 92 or more is its position.
//
// All of it runs on the main window thread and blocks it while it talks to the head.

#include <array>
#include <cstdint>
#include <string>

#include "config/control_parameters.h"
#include "pointing/skyscan_angles.h"
#include "pointing/skyscan_link.h"

namespace talvane {

// Per-motor command tables and masks, indexed by motor address 1 and 2 (0 unused).
struct MotorTables {
    std::array<std::string, 3> statusCommand{};
    std::array<std::string, 3> positionCommand{};
    std::array<std::int32_t, 3> motionMask{};
    std::array<std::int32_t, 3> faultMask{};
};

// What the head is driven with: its model, the homing limit, the counts per revolution of
// each motor (0: ask the motor at initialisation) and the link's settings.
struct SkyScanHeadSettings {
    std::int32_t model = 0;
    std::int32_t maxWaitHome = 0;  // passes of the SkyScan4 homing read
    std::int32_t azCountsPerRev = 24000;
    std::int32_t zeCountsPerRev = 24000;
    SkyScanLinkSettings link{};

    static SkyScanHeadSettings from(const ControlParameters& params);
};

class SkyScanHead {
public:
    // The settings (and the link's part of them) apply at once, until replaced.
    explicit SkyScanHead(SkyScanLink& link, const SkyScanHeadSettings& settings = {});
    void setSettings(const SkyScanHeadSettings& settings);

    // Start-up and the "Initialize SkyScan" button: the settings are taken, then the port
    // opened and the head set up. A count per revolution given as 0 is asked of its motor
    // once; the answer is kept while the settings give 0.
    int InitSkyScan(const std::string& portName, bool detail, const SkyScanHeadSettings& settings);
    int HomeSkyScan(bool responseWanted);
    // Starts a move: 0, else a link result code (SmartMotor) or the immediate reply (SkyScan4).
    int point_skyscan(float az, float ze, int responseWanted);
    // Where the head is and its two status words. A status word that is not reported keeps
    // the caller's value; SkyScan4 position outputs stay unchanged on -2 and -3.
    int QuerySkyScan(float& az, float& ze, std::int32_t& SM1_Status, std::int32_t& SM2_Status);

    MotorCounts AngleToCounts(double az, double ze) const;
    HeadAngles CountsToAngle(std::int32_t azCounts, std::int32_t zeCounts) const;

    const MotorTables& tables() const { return tables_; }
    std::int32_t motionMask(int motor) const { return tables_.motionMask[motor]; }
    std::int32_t faultMask(int motor) const { return tables_.faultMask[motor]; }
    int softwareRevision(int motor) const { return motor == 1 ? softwareRevision1_ : softwareRevision2_; }
    const std::string& portName() const { return portName_; }
    bool isSkyScan4() const { return settings_.model == skyscan::kSkyScan4Model; }
    SkyScanLink& link() { return link_; }
    const SkyScanHeadSettings& settings() const { return settings_; }
    // The counts per revolution in use: the settings', or what the motor said.
    std::int32_t azCountsPerRev() const { return countsPerRev_[1]; }
    std::int32_t zeCountsPerRev() const { return countsPerRev_[2]; }

private:
    int initSkyScan4();
    int initSmartMotors();
    int readCountsPerRev(int motor);
    int homeSkyScan4(bool responseWanted);
    int homeSmartMotors(bool responseWanted);
    int querySkyScan4(float& az, float& ze, std::int32_t& SM1_Status, std::int32_t& SM2_Status);
    int querySmartMotors(float& az, float& ze, std::int32_t& SM1_Status, std::int32_t& SM2_Status);
    void fillTables(int motor, bool firmware5);

    SkyScanLink& link_;
    SkyScanHeadSettings settings_;
    // Indexed by motor address 1 and 2 (0 unused): in use, and as the motor last told it.
    std::array<std::int32_t, 3> countsPerRev_{};
    std::array<std::int32_t, 3> askedCountsPerRev_{};
    MotorTables tables_{};
    int softwareRevision1_ = 0;
    int softwareRevision2_ = 0;
    std::string portName_;
};

}  // namespace talvane
