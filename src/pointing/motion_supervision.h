#pragma once
// Every move of the pointing head enters through MovePH, which applies the station's mounting
// corrections and moves the head its own way:
//   - PHType 0, the pulse-driven head: MovePH posts WM_USER + 1 (1281) with wParam
//     CTPlus_PHAz and then with CTPlus_PHZe; the window's handler of 1281 (PulseHeadStep)
//     runs that head's closed loop and replies itself. That handler is the seam: nothing here
//     knows how the pulse-driven head moves.
//   - any other PHType, the SkyScan head: point_skyscan, then the check timer
//     0x40000 + maxWait_SkyScan every checkTime_SkyScan ms runs CheckAngles until both axes
//     have stopped (state 1), a motor reports a fault (-2, -4, -6), the time limit of the
//     timer id's low 8 bits has passed (-10), or a SkyScan4 query failed (-11). The end is
//     answered to Dirvo (op 2, the stored reply serial, error 0 for state 1 else 1) when a
//     request waits and the message area is attached.
// Progress shows in fields 1033-1036 of the main window. Main window thread only.

#include <cstdint>

#include "config/control_parameters.h"
#include "platform/window_thread.h"
#include "pointing/pointing_state.h"

namespace talvane {

class CompletionPort;
class SkyScanHead;
class StationEvents;
class StationLog;

constexpr std::uint32_t kSkyScanCheckTimerBase = 0x40000;  // timer kind 4
constexpr unsigned kPulseHeadStepMessage = WM_USER + 1;

// Outcomes of one check.
namespace check_state {
constexpr int kMoving = 0;
constexpr int kStopped = 1;
constexpr int kTimeLimit = -10;
constexpr int kQueryFailed = -11;
}  // namespace check_state

// What a move is steered by: the head type, the mounting corrections, the pulse-driven
// head's first counter/timers, and the SkyScan check's period and time limit.
struct PointingMotionSettings {
    std::int32_t headType = 0;  // PHType
    double azimuthCorrection = 0.0;  // AzCorr
    double zenithCorrection = 0.0;   // ZeCorr
    std::int32_t azimuthCounterTimer = 0;  // CTPlus_PHAz
    std::int32_t zenithCounterTimer = 0;   // CTPlus_PHZe
    std::int32_t maxWait = 0;    // maxWait_SkyScan, s
    std::int32_t checkTime = 0;  // checkTime_SkyScan, ms

    static PointingMotionSettings from(const ControlParameters& params);
};

class PointingMotion {
public:
    // Main window fields of the SkyScan check ("Last      Move, sec").
    static constexpr int kFieldLastAzimuth = 1033;
    static constexpr int kFieldLastZenith = 1034;
    static constexpr int kFieldAzimuthSeconds = 1035;
    static constexpr int kFieldZenithSeconds = 1036;

    // The end of a move is answered through `completion`; its progress is shown through `events`.
    PointingMotion(WindowThread& window, StationLog& log, CompletionPort& completion, StationEvents& events,
                   SkyScanHead& head, PointingState& state);
    // Used from the next move or check on.
    void setSettings(const PointingMotionSettings& settings) { settings_ = settings; }

    // Station-term degrees; manual 1 for the window's button, 0 for a request. The caller
    // sets state().replySerial first.
    void MovePH(double az, double ze, int manual);
    // The check timer's callback; the time limit in seconds is the id's low 8 bits.
    void CheckAngles(std::uint32_t timerId);
    std::uint32_t checkTimerId() const;

private:
    int evaluate(std::uint32_t limitSeconds, int queryResult, float azimuth, float zenith, std::int32_t status1,
                 std::int32_t status2);
    void reportEnd(int state, int queryResult, std::uint32_t limitSeconds, std::int32_t status1,
                   std::int32_t status2);

    WindowThread& window_;
    StationLog& log_;
    CompletionPort& completion_;
    StationEvents& events_;
    PointingMotionSettings settings_{};
    SkyScanHead& head_;
    PointingState& state_;
};

}  // namespace talvane
