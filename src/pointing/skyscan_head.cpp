/*
 * Implements the SkyScan head's operations, each split by isSkyScan4 into the SkyScan4 line
 * protocol or the SmartMotor protocol over the shared SkyScanLink. For SmartMotors, InitSkyScan
 * fills the per-motor command tables from each motor's firmware reply and settles the counts per
 * revolution; the tables hold empty commands until then. point_skyscan and querySmartMotors
 * convert between angles and counts with those counts per revolution. These come from the settings
 * when nonzero, otherwise from what readCountsPerRev last asked of the motor.
 */
#include "pointing/skyscan_head.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "log/station_log.h"
#include "platform/printf_format.h"
#include "platform/serial_port.h"

namespace talvane {

using namespace skyscan;

namespace {

std::string format(const char* fmt, ...) TALVANE_PRINTF_FORMAT(1, 2);
std::string format(const char* fmt, ...) {
    // Output longer than 63 characters is cut short by vsnprintf.
    char text[64];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    return text;
}

// Indexed by n of the "Cn?" queries in initSkyScan4.
constexpr const char* kConfigItemNames[] = {"Azimuth Home Offset", "Zenith Home Offset", "Cam interpolation mode"};

}  // namespace

SkyScanHeadSettings SkyScanHeadSettings::from(const ControlParameters& params) {
    SkyScanHeadSettings settings;
    settings.model = params.SkyScan_model;
    settings.maxWaitHome = params.maxWaitHome_SkyScan;
    settings.azCountsPerRev = params.azCountsPerRev;
    settings.zeCountsPerRev = params.zeCountsPerRev;
    settings.link = SkyScanLinkSettings::from(params);
    return settings;
}

SkyScanHead::SkyScanHead(SkyScanLink& link, const SkyScanHeadSettings& settings) : link_(link) {
    setSettings(settings);
}

void SkyScanHead::setSettings(const SkyScanHeadSettings& settings) {
    settings_ = settings;
    link_.setSettings(settings.link);
    // A count the settings leave to the motor stays what the motor said, if it was asked.
    countsPerRev_[1] = settings.azCountsPerRev != 0 ? settings.azCountsPerRev : askedCountsPerRev_[1];
    countsPerRev_[2] = settings.zeCountsPerRev != 0 ? settings.zeCountsPerRev : askedCountsPerRev_[2];
}

MotorCounts SkyScanHead::AngleToCounts(double az, double ze) const {
    return talvane::AngleToCounts(az, ze, countsPerRev_[1], countsPerRev_[2]);
}

HeadAngles SkyScanHead::CountsToAngle(std::int32_t azCounts, std::int32_t zeCounts) const {
    return talvane::CountsToAngle(azCounts, zeCounts, countsPerRev_[1], countsPerRev_[2]);
}

void SkyScanHead::fillTables(int motor, bool firmware5) {
    // Newer ("/5") firmware reads status and position with other commands and reports motion and
    // faults in other bits.
    tables_.statusCommand[motor] = firmware5 ? "RW(0) " : "RS ";
    tables_.positionCommand[motor] = firmware5 ? "RPA " : "RP ";
    tables_.motionMask[motor] = firmware5 ? 0x0004 : 0x0001;
    tables_.faultMask[motor] = firmware5 ? 0x02E8 : 0x00F0;
}

// ---- initialisation ----------------------------------------------------------------------

int SkyScanHead::InitSkyScan(const std::string& portName, bool detail, const SkyScanHeadSettings& settings) {
    // Applied before the port opens, so a nonzero counts per revolution given here keeps the motor
    // from being asked.
    setSettings(settings);
    link_.setDetail(detail);
    portName_ = serialPortNameUsed(portName);
    const std::string logFile = link_.stationLog().files().fileName;
    link_.SkyScanLog("SkyScan init: port=%s  logFile=%s  detail=%d", portName.c_str(), logFile.c_str(),
                     detail ? 1 : 0);
    const int r = link_.InitPort(portName_);
    link_.SkyScanLog("SkyScan port init result=%d", r);
    // A port that fails to open ends the setup before anything is sent to the head.
    if (r != 0) return r;
    return isSkyScan4() ? initSkyScan4() : initSmartMotors();
}

// "I?" -> an identification line; "C0?", "C1?", "C2?" -> integers.
int SkyScanHead::initSkyScan4() {
    // Empty commands and zero masks: nothing from an earlier SmartMotor setup survives a switch to
    // SkyScan4.
    tables_ = MotorTables{};  // no motion or fault bits in this head's status words
    char text[kIdentBytes + 1];
    link_.SendLine("I?");
    const int n = link_.ReadReply(kIdentBytes, kIdentWaitMs, text, true);
    // A missing identification is logged as a note instead of an unset buffer.
    if (n <= 0) std::snprintf(text, sizeof text, "[no response recd in %d msec]", kIdentWaitMs);
    link_.SkyScanLog("Identification string = \"%s\"", text);
    for (int i = 0; i < 3; ++i) {
        link_.SendLine(format("C%d?", i));
        int value = 0;
        // The three values are only logged; this setup returns 0 whatever the replies.
        link_.ReadIntegerReply(value);
        link_.SkyScanLog("%s = %d", kConfigItemNames[i], value);
    }
    return 0;
}

int SkyScanHead::initSmartMotors() {
    // "RSP " -> sample rate and firmware, e.g. "4000/540"; "/5" marks the newer firmware.
    for (int m = 1; m <= 2; ++m) {
        // Send and read results are only logged; a reply without "/5" gets the older-firmware
        // tables.
        const int sent = link_.ByChars(m, "RSP ");
        const int r = link_.listenReceive(kFirmwareReplyBytes, kFirmwareWaitMs);
        fillTables(m, std::strstr(link_.receiveText(), "/5") != nullptr);
        link_.SkyScanLog("SkyScan SmartMotor %d sample rate/firmware version result=%d,%d \"%s\"", m, sent, r,
                         link_.receiveText());
    }
    // "GOSUB3 " -> the program's revision.
    for (int m = 1; m <= 2; ++m) {
        const int r = link_.ByChars(m, "GOSUB3 ");
        // From here a failed send ends the setup, leaving the counts per revolution unasked.
        if (r != 0) return r;
        int& revision = m == 1 ? softwareRevision1_ : softwareRevision2_;
        link_.ListenForInteger(revision);
        link_.SkyScanLog("SkyScan SmartMotor %d sw rev=%d", m, revision);
        if (revision < 10) link_.SkyScanLog("SkyScan SmartMotor %d response was=%s", m, link_.receiveText());
    }
    // Replaces only motor 2's position command chosen by fillTables.
    if (softwareRevision2_ >= kRevisionForRzz) tables_.positionCommand[2] = "Rzz ";
    int r = readCountsPerRev(1);
    if (r != 0) return r;
    link_.SkyScanLog("SkyScan SmartMotor 1 (az) counts/rev=%d", countsPerRev_[1]);
    r = readCountsPerRev(2);
    if (r != 0) return r;
    link_.SkyScanLog("SkyScan SmartMotor 2 (ze) counts/rev=%d", countsPerRev_[2]);
    return 0;
}

// "GOSUB1 " -> three integers, the third the counts per revolution; asked only when the
// control file gave 0.
int SkyScanHead::readCountsPerRev(int motor) {
    std::int32_t& countsPerRev = countsPerRev_[static_cast<std::size_t>(motor)];
    // Nonzero means the settings gave it or an earlier answer is kept, so the motor is not asked
    // again.
    if (countsPerRev != 0) return 0;
    const int r = link_.ByChars(motor, "GOSUB1 ");
    if (r != 0) return r;
    int values[3] = {0, 0, 0};
    for (int& v : values) link_.ListenForInteger(v);
    // An answer outside the open range kMinCountsPerRev..kMaxCountsPerRev gives
    // kDefaultCountsPerRev, and that default is kept as the asked value too.
    countsPerRev = values[2] > kMinCountsPerRev && values[2] < kMaxCountsPerRev ? values[2] : kDefaultCountsPerRev;
    askedCountsPerRev_[static_cast<std::size_t>(motor)] = countsPerRev;
    return 0;
}

// ---- homing ------------------------------------------------------------------------------

int SkyScanHead::HomeSkyScan(bool responseWanted) {
    return isSkyScan4() ? homeSkyScan4(responseWanted) : homeSmartMotors(responseWanted);
}

// "H!" -> an immediate integer and CR; later a completion line ended by CR.
int SkyScanHead::homeSkyScan4(bool responseWanted) {
    link_.SendLine("H!");
    // The immediate reply is only logged; homing is reported as started either way.
    const int e = link_.ReadImmediateInteger();
    link_.SkyScanLog("SkyScan4 home started: RespWtd=%d Err=%d", responseWanted ? 1 : 0, e);
    if (!responseWanted) return 0;

    std::string message;
    bool complete = false;
    char chunk[kHomeChunkBytes + 1];
    // At most maxWaitHome reads of up to kHomePassWaitMs each. A read that gets nothing still uses
    // a pass, and 0 or fewer passes means no read and a failure log.
    for (int pass = 0; pass < settings_.maxWaitHome && !complete; ++pass) {
        const int n = link_.ReadReply(kHomeChunkBytes, kHomePassWaitMs, chunk, false);
        if (n <= 0) continue;
        const std::size_t room = kHomeMessageBytes - message.size();
        // The message keeps at most kHomeMessageBytes characters; later chunks are still read and
        // checked for the CR.
        message.append(chunk, std::min(static_cast<std::size_t>(n), room));
        // Completion is a CR anywhere in the latest chunk, including any part beyond the cap.
        complete = std::memchr(chunk, kCR, static_cast<std::size_t>(n)) != nullptr;
    }
    std::string shown;
    const int length = PrintableForm(message.data(), shown, static_cast<int>(message.size()));
    if (complete) {
        link_.SkyScanLog("SkyScan4 home complete: %d-char msg=\"%s\"", length, shown.c_str());
    } else {
        link_.SkyScanLog("SkyScan4 home failed to complete within %d sec.", settings_.maxWaitHome);
        if (!message.empty()) link_.SkyScanLog("Received so far: %d-char msg=\"%s\"", length, shown.c_str());
    }
    // Always 0: whether homing completed shows only in the log.
    return 0;
}

// "e=%d " then "GOSUB5 " to each motor; with e=1 the motor sends six characters when homed.
int SkyScanHead::homeSmartMotors(bool responseWanted) {
    link_.SkyScanLog("SkyScan home: resp=%d", responseWanted ? 1 : 0);
    for (int m = 1; m <= 2; ++m) {
        // The result of setting e is not checked; GOSUB5's result is logged only when no response
        // is wanted.
        link_.ByChars(m, format("e=%d ", responseWanted ? 1 : 0));
        int r = link_.ByChars(m, "GOSUB5 ");
        if (!responseWanted) {
            link_.SkyScanLog("Motor %d ret=%d", m, r);
            continue;
        }
        r = link_.listenReceive(kHomeReplyBytes, kHomeReplyWaitMs);
        // A motor that does not answer in time ends homing before the next motor is started.
        if (r != 0) return r;
        link_.SkyScanLog("Response from motor %d is ret=%d  str=\"%6s\"", m, 0, link_.receiveText());
    }
    return 0;
}

// ---- pointing ----------------------------------------------------------------------------

int SkyScanHead::point_skyscan(float az, float ze, int responseWanted) {
    if (isSkyScan4()) {
        // "P(%g,%g)" -> an immediate integer and CR, 0 when the move has started.
        const std::string command = format("P(%g,%g)", az, ze);
        link_.SendLine(command);
        const int e = link_.ReadImmediateInteger();
        link_.SkyScanLog("SkyScan point: az=%g  ze=%g  Comm=\"%s\" RespWtd=%d Err=%d", az, ze, command.c_str(),
                         responseWanted, e);
        link_.SkyScanLog("Point started: ret=%d", e);
        // Nonzero means the head did not start the move; it is returned unchanged.
        return e;
    }
    const MotorCounts c = AngleToCounts(az, ze);
    link_.SkyScanLog("SkyScan point: az=%g->%d  ze=%g->%d  Resp=%d", az, c.az_cts, ze, c.ze_cts, responseWanted);
    // Each motor: "e=%d " (response wanted), its target count, then "GOSUB4 " starts it.
    const struct {
        int motor;
        std::string text;
    } commands[] = {
        {1, format("e=%d ", responseWanted)}, {1, format("a=%5.5d ", c.az_cts)}, {1, "GOSUB4 "},
        {2, format("e=%d ", responseWanted)}, {2, format("z=%5.5d ", c.ze_cts)}, {2, "GOSUB4 "},
    };
    // Stops at the first failed send, and commands already sent stay sent, so motor 1 may be
    // moving when motor 2's setup fails. %5.5d pads to five digits: 6000 counts go as "a=06000 ".
    for (const auto& command : commands) {
        const int r = link_.ByChars(command.motor, command.text);
        if (r != 0) return r;
    }
    link_.SkyScanLog("Point started: ret=%d", 0);
    return 0;
}

// ---- query -------------------------------------------------------------------------------

int SkyScanHead::QuerySkyScan(float& az, float& ze, std::int32_t& SM1_Status, std::int32_t& SM2_Status) {
    link_.SkyScanLog("SkyScan query");
    return isSkyScan4() ? querySkyScan4(az, ze, SM1_Status, SM2_Status)
                        : querySmartMotors(az, ze, SM1_Status, SM2_Status);
}

// "P?" -> "az,ze" and CR; "S?" -> a status integer, 0 only when something is wrong.
int SkyScanHead::querySkyScan4(float& az, float& ze, std::int32_t& SM1_Status, std::int32_t& SM2_Status) {
    char text[kPositionReplyBytes + 1];
    link_.SendLine("P?");
    const int n = link_.ReadReply(kPositionReplyBytes, kPositionWaitMs, text, true);
    // Fewer than four characters cannot hold "az,ze"; the position outputs stay unchanged.
    if (n < 4) {
        link_.SkyScanLog("SkyScan position report has incorrect format");
        return -2;
    }
    float reportedAz = 0.0f;
    float reportedZe = 0.0f;
    if (std::sscanf(text, "%f,%f", &reportedAz, &reportedZe) != 2) {
        link_.SkyScanLog("SkyScan failed to report position within %d msec", kPositionWaitMs);
        return -3;
    }
    az = reportedAz;
    ze = reportedZe;
    link_.SendLine("S?");
    int status = 0;
    link_.ReadIntegerReply(status);
    int result = 0;
    if (status != 0) {
        // Both status outputs get the same word, as this head reports a single status.
        SM1_Status = SM2_Status = (status & 1) != 0 ? kSkyScan4StatusBit0 : kSkyScan4StatusOther;
    } else {
        SM1_Status = SM2_Status = 0;
        // A zero or missing status still leaves the parsed position in az and ze.
        result = -4;
        link_.SkyScanLog("Bad status 0, or no report, from \"S?\"");
    }
    link_.SkyScanLog("SkyScan query done: ret=%d  az=%g  ze=%g  Status=%04x", result, az, ze,
                     static_cast<unsigned>(SM1_Status));
    return result;
}

// Status word and position of each motor, each command answered by a decimal value.
int SkyScanHead::querySmartMotors(float& az, float& ze, std::int32_t& SM1_Status, std::int32_t& SM2_Status) {
    int value = SM1_Status;
    int r = link_.ByChars(1, tables_.statusCommand[1]);
    // Only the status sends end the query early. Position send and read results are not checked,
    // and the result returned is that of the last zenith read.
    if (r != 0) return r;
    link_.ListenForInteger(value);
    SM1_Status = value;

    int a = 0;
    link_.ByChars(1, tables_.positionCommand[1]);
    link_.ListenForInteger(a);

    value = SM2_Status;
    r = link_.ByChars(2, tables_.statusCommand[2]);
    if (r != 0) return r;
    link_.ListenForInteger(value);
    SM2_Status = value;

    int z = 0;
    link_.ByChars(2, tables_.positionCommand[2]);
    const int ret = link_.ListenForInteger(z);

    // The zenith motor may report a count beyond one revolution. Without a usable count per
    // revolution there is nothing to reduce by (a division by zero otherwise).
    const std::int32_t perRev = countsPerRev_[2];
    if (perRev > 0) {
        // Example at 24000 per revolution: 50000 gives k 2 and 2000. -25000 gives k -1, since
        // division truncates toward zero, then -1000, raised to 23000.
        const int k = z / perRev;
        link_.SkyScanDetailLog("Reported P=%d  k=%d", z, k);
        z -= k * perRev;
        if (z < 0) z += perRev;
        link_.SkyScanDetailLog("  Red=%d", z);
    }
    // Azimuth is not reduced; CountsToAngle clamps it to 0..counts per revolution instead.
    const HeadAngles h = CountsToAngle(a, z);
    az = h.azimuth;
    ze = h.zenith;
    link_.SkyScanLog("SkyScan query done: ret=%d  az=%g<-%d  ze=%g<-%d  Statuses=%04x %04x", ret, az, a, ze, z,
                     static_cast<unsigned>(SM1_Status), static_cast<unsigned>(SM2_Status));
    return ret;
}

}  // namespace talvane
