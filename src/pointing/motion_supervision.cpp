/*
 * Takes one pointing-head move from its start to its reply. MovePH stores the corrected targets in
 * the shared PointingState, then either posts the pulse-head step messages or commands the SkyScan
 * and starts the periodic check timer. Each tick runs CheckAngles: it queries the head, evaluate
 * turns the readings into a check state while updating PointingState and the window fields, and
 * progress goes to StationEvents. Any state other than moving kills the timer, and reportEnd logs
 * the cause and answers the waiting request.
 */
#include "pointing/motion_supervision.h"

#include <cstdio>
#include <string>

#include "log/station_log.h"
#include "messaging/message.h"
#include "platform/thread_check.h"
#include "pointing/skyscan_head.h"
#include "station_ports/completion_port.h"
#include "station_ports/station_events.h"

namespace talvane {

namespace {

// Sentinels loaded before the query, so readings the head never filled in can be recognised
// afterwards.
constexpr float kNotReported = -999.0f;
constexpr std::int32_t kNoStatus = -1;  // all bits set: a status that never came reads as a fault
// The time limit sits in the timer id's low 8 bits: maxWait 30 gives id 0x4001E and a limit of 30
// s.
constexpr std::uint32_t kLimitMask = 0xFF;

// One decimal for the window fields: 12.34 shows as "12.3".
std::string fixed1(double v) {
    char text[64];
    std::snprintf(text, sizeof text, "%.1lf", v);
    return text;
}

}  // namespace

PointingMotionSettings PointingMotionSettings::from(const ControlParameters& params) {
    PointingMotionSettings settings;
    settings.headType = params.PHType;
    settings.azimuthCorrection = params.AzCorr;
    settings.zenithCorrection = params.ZeCorr;
    settings.azimuthCounterTimer = params.CTPlus_PHAz;
    settings.zenithCounterTimer = params.CTPlus_PHZe;
    settings.maxWait = params.maxWait_SkyScan;
    settings.checkTime = params.checkTime_SkyScan;
    return settings;
}

PointingMotion::PointingMotion(WindowThread& window, StationLog& log, CompletionPort& completion,
                               StationEvents& events, SkyScanHead& head, PointingState& state)
    : window_(window), log_(log), completion_(completion), events_(events), head_(head), state_(state) {}

std::uint32_t PointingMotion::checkTimerId() const {
    return kSkyScanCheckTimerBase + static_cast<std::uint32_t>(settings_.maxWait);
}

void PointingMotion::MovePH(double az, double ze, int manual) {
    TALVANE_ASSERT_THREAD(window_.isWindowThread(), "MovePH is main window thread only");
    PointingState& s = state_;
    // Targets are in head terms: az 100 with AzCorr 2 becomes 102. The offset stored here is what
    // evaluate subtracts to turn readings back into station terms.
    s.targetAzimuth = az + settings_.azimuthCorrection;
    s.targetZenith = ze + settings_.zenithCorrection;
    s.azimuthOffset = settings_.azimuthCorrection;
    log_.LogLine("Move%d PH to az=%le (%le)  zen=%le (%le)", manual, az, s.targetAzimuth, ze, s.targetZenith);
    // Counters and done flags restart, so the new move's elapsed time and progress begin from
    // zero.
    s.zenithCounter = 0;
    s.azimuthCounter = 0;
    s.zenithDone = false;
    s.azimuthDone = false;
    events_.headMoveStarted(settings_.headType == 0);

    if (settings_.headType == 0) {
        // Sign 1 leaves zenith readings unflipped; each post carries one axis's counter/timer in
        // wParam, azimuth first.
        s.zenithSign = 1;
        window_.post(kPulseHeadStepMessage, settings_.azimuthCounterTimer, 0);
        window_.post(kPulseHeadStepMessage, settings_.zenithCounterTimer, 0);
        return;
    }

    // Every other head type is driven as a SkyScan; without one the link calls fail and the
    // checks decide the outcome.
    const int r = head_.point_skyscan(static_cast<float>(s.targetAzimuth), static_cast<float>(s.targetZenith), 0);
    log_.LogLine("point_skyscan result=%d", r);
    // Folding can move the commanded azimuth, and the shift is added to the offset so that
    // readings map back: if 102 folds to 282 with AzCorr 2, the offset is 182 and a reading of 282
    // shows as 100.
    const FoldedAngles folded = FoldAzimuth(s.targetAzimuth, s.targetZenith);
    s.azimuthOffset = settings_.azimuthCorrection + (folded.azChgd - s.targetAzimuth);
    s.zenithSign = folded.zeSign;
    // Same id: a move still being checked is replaced, and its waiting request gets no reply.
    window_.setTimer(checkTimerId(), static_cast<std::uint32_t>(settings_.checkTime),
                     [this](std::uint32_t id) { CheckAngles(id); });
}

void PointingMotion::CheckAngles(std::uint32_t timerId) {
    TALVANE_ASSERT_THREAD(window_.isWindowThread(), "CheckAngles is main window thread only");
    const std::uint32_t limit = timerId & kLimitMask;
    log_.LogLine("Check angles");
    float currentAzF = kNotReported;
    float currentZeF = kNotReported;
    std::int32_t SM1_Status = kNoStatus;
    std::int32_t SM2_Status = kNoStatus;
    // Any output the query leaves unset keeps its sentinel.
    const int r = head_.QuerySkyScan(currentAzF, currentZeF, SM1_Status, SM2_Status);
    const int state = evaluate(limit, r, currentAzF, currentZeF, SM1_Status, SM2_Status);
    const bool moving = state == check_state::kMoving;
    // Readings go out only when evaluate used them and an azimuth was reported; otherwise only the
    // moving flag is sent.
    if (state != check_state::kQueryFailed && currentAzF != kNotReported)
        events_.headMeasured(state_.lastAzimuth, state_.lastZenith, moving);
    else
        events_.headMoving(moving);
    // Still moving: the timer stays and fires again after checkTime ms.
    if (state == check_state::kMoving) return;
    events_.headMoveEnded(state == check_state::kStopped);
    // Killed before the reply, so no further tick of this move runs after it has been answered.
    window_.killTimer(timerId);
    reportEnd(state, r, limit, SM1_Status, SM2_Status);
}

int PointingMotion::evaluate(std::uint32_t limitSeconds, int queryResult, float azimuth, float zenith,
                             std::int32_t status1, std::int32_t status2) {
    // Only a SkyScan4 treats a failed query as its own outcome; for other heads, statuses left
    // unset fall through to the fault test and end as -6.
    if (head_.isSkyScan4() && queryResult != 0) return check_state::kQueryFailed;

    PointingState& s = state_;
    // Back to station terms: subtract the stored offset, and restore the zenith's sign before
    // removing ZeCorr.
    s.lastAzimuth = azimuth - s.azimuthOffset;
    s.lastZenith = zenith * s.zenithSign - settings_.zenithCorrection;
    // An axis is done when none of its motion-mask bits are set in its status word.
    s.azimuthDone = (status1 & head_.motionMask(1)) == 0;
    s.zenithDone = (status2 & head_.motionMask(2)) == 0;
    log_.LogLine("Msec=%d  True Az=%g  Ze=%g  Az status=%04X  Ze status=%04X", s.azimuthCounter, azimuth, zenith,
                 static_cast<unsigned>(status1), static_cast<unsigned>(status2));

    if (azimuth != kNotReported) {
        events_.showField(kFieldLastAzimuth, fixed1(s.lastAzimuth));
        events_.showField(kFieldLastZenith, fixed1(s.lastZenith));
    } else {
        events_.showField(kFieldLastAzimuth, "???");
        events_.showField(kFieldLastZenith, "???");
    }
    char seconds[64];
    // Both seconds fields show azimuthCounter in seconds, and only for axes still moving.
    std::snprintf(seconds, sizeof seconds, "%.1f", s.azimuthCounter / 1000.0);
    if (!s.azimuthDone) events_.showField(kFieldAzimuthSeconds, seconds);
    if (!s.zenithDone) events_.showField(kFieldZenithSeconds, seconds);

    // A status word that never came keeps all its bits, which the fault masks catch. Before
    // the motors were ever initialised the masks are 0 and would see nothing, and a move that
    // no motor confirmed would be answered as a success: an unanswered status is a fault.
    const bool fault1 = (status1 & head_.faultMask(1)) != 0 || status1 == kNoStatus;
    const bool fault2 = (status2 & head_.faultMask(2)) != 0 || status2 == kNoStatus;
    // Motor 1 adds 2 and motor 2 adds 4, so both at fault give -6. A fault outranks both axes
    // being done.
    if (fault1 || fault2) return -((fault1 ? 2 : 0) + (fault2 ? 4 : 0));
    if (s.azimuthDone && s.zenithDone) return check_state::kStopped;
    // Counted after the stop test: with checkTime 500 and a 30 s limit, the 60th check still
    // moving reaches 30000 ms and returns -10.
    s.azimuthCounter += settings_.checkTime;
    return static_cast<std::uint32_t>(s.azimuthCounter / 1000) >= limitSeconds ? check_state::kTimeLimit
                                                                                 : check_state::kMoving;
}

void PointingMotion::reportEnd(int state, int queryResult, std::uint32_t limitSeconds, std::int32_t status1,
                               std::int32_t status2) {
    if (state == check_state::kQueryFailed) {
        log_.LogLine("Skyscan4 query error %d", queryResult);
    } else if (state == check_state::kTimeLimit) {
        log_.LogLine("PH motion not complete after %d sec", static_cast<int>(limitSeconds));
    } else if (state < 0) {
        for (const int motor : {1, 2}) {
            // Decodes the fault bits again: -6 gives 6, which logs one line for each motor.
            if ((-state & (motor == 1 ? 2 : 4)) != 0)
                log_.LogLine("Error condition: state=%d motor %d  Status=%04X %04X", state, motor,
                             static_cast<unsigned>(status1), static_cast<unsigned>(status2));
        }
    }

    // A serial of 0 means no request waits; moveManual sets it that way.
    const std::int32_t serial = state_.replySerial;
    if (serial == 0 || !completion_.attached()) return;
    // Any negative state (fault, time limit or query failure) answers error 1; only kStopped
    // answers 0.
    const std::int32_t error = state < 0 ? 1 : 0;
    const int queued = completion_.finished(serial, error);
    // The reply serial stays: a later check of the same move does not come (the timer is gone).
    log_.LogLine("Message to %s queued w/err=%d: serial=%d error=%d", ProcessName(toInt(ProcessId::Dirvo)).c_str(),
                 queued, serial, error);
}

}  // namespace talvane
