#pragma once
// The reference-body exchange with Dirvo, which alone computes ephemerides. Picking a body in
// the window's "Reference" list (1049) sends Dirvo a Position request (op 1) with the body
// code and the current time; Dirvo's Position answer (op 1, whoever sends it) is shown in
// the reference fields: its time as "hh:mm:ss UTC" in 1003, azimuth and zenith angle in 1050
// and 1051. Stand-alone, the operator is told that the ephemeris needs Dirvo; nothing is sent.
//
// Request: to 0, from 2, op 1, flags 0 and 1, error 0, extra 0, paramCount 3, P+0 int32 body
// code, P+4 int32 seconds since 1970 UTC (low 32 bits), P+8 int32 0; serial from Enqueue.
// Answer: P+4 int32 seconds since 1970 UTC of the position, P+16 double azimuth, P+24 double
// zenith angle; nothing else is read.
//
// Main window thread only (the list's selection handler and the dispatcher).

#include <cstddef>
#include <cstdint>

#include "platform/thread_check.h"

namespace talvane {

class CMessage;
class CMessageArea;
class CommandDispatcher;
class Clock;
class OperatorPrompt;
class StationLog;
class StationEvents;

// Body codes, the item data of the "Reference" list. There is no 3: the numbering is Dirvo's.
namespace body {
constexpr int kMercury = 1;
constexpr int kVenus = 2;
constexpr int kMars = 4;
constexpr int kJupiter = 5;
constexpr int kSaturn = 6;
constexpr int kUranus = 7;
constexpr int kNeptune = 8;
constexpr int kPluto = 9;
constexpr int kMoon = 10;
constexpr int kSun = 11;
}  // namespace body

namespace position_message {
constexpr std::size_t kBody = 0;       // request
constexpr std::size_t kTime = 4;       // request and answer
constexpr std::size_t kReserved = 8;   // request, 0
constexpr std::size_t kAzimuth = 16;   // answer
constexpr std::size_t kZenith = 24;    // answer
constexpr std::int32_t kRequestParamCount = 3;
}  // namespace position_message

class Ephemeris {
public:
    // Reference fields of the main window.
    static constexpr int kFieldTime = 1003;
    static constexpr int kFieldAzimuth = 1050;
    static constexpr int kFieldZenith = 1051;

    // The standalone box's text.
    static constexpr const char* kStandAloneText =
        "Talvane is running stand-alone.\nThe planetary ephemeris is only available when Dirvo is running.\n\n"
        "To use this function, you should exit Talvane, start Dirvo, then restart Talvane.";

    // `clock` gives the request's time (the window's clock).
    Ephemeris(CMessageArea& area, OperatorPrompt& prompt, StationEvents& events, StationLog& log, const Clock& clock);
    Ephemeris(const Ephemeris&) = delete;
    Ephemeris& operator=(const Ephemeris&) = delete;

    // Asks Dirvo where the body is now. The caller (the list's selection handler) has stored
    // the body code and sends nothing for a cleared selection.
    void RequestEphemeris(int bodyCode);
    // Shows a Position answer (op 1) in the reference fields. No reply, no log line.
    void ShowPosition(const CMessage& answer);

private:
    CMessageArea& area_;
    OperatorPrompt& prompt_;
    StationEvents& events_;
    StationLog& log_;
    const Clock& clock_;
    ThreadAffinity thread_;
};

// Plugs the Position answer into the dispatcher.
void AttachEphemeris(CommandDispatcher& dispatcher, Ephemeris& ephemeris);

}  // namespace talvane
