/*
 * Builds the Position request Dirvo answers, queues it or tells a stand-alone operator why not,
 * and writes Dirvo's answer into the three reference fields; AttachEphemeris routes the answer
 * through the dispatcher.
 */
#include "commands/ephemeris.h"

#include <cstdio>
#include <ctime>
#include <string>

#include "suite/version.h"
#include "commands/dispatcher.h"
#include "log/station_log.h"
#include "messaging/message.h"
#include "messaging/message_area.h"
#include "platform/clock.h"
#include "platform/operator_prompt.h"
#include "station_ports/station_events.h"

namespace talvane {

namespace {

constexpr std::uint8_t kRequestFlag1 = 0;
constexpr std::uint8_t kRequestFlag2 = 1;
constexpr std::size_t kTimeTextSize = 30;  // at most 29 characters and the NUL

// Formats with %g: six significant digits, e.g. 123.456789 is shown as 123.457.
std::string general(double v) {
    char text[64];
    std::snprintf(text, sizeof text, "%g", v);
    return text;
}

}  // namespace

Ephemeris::Ephemeris(CMessageArea& area, OperatorPrompt& prompt, StationEvents& events, StationLog& log,
                     const Clock& clock)
    : area_(area), prompt_(prompt), events_(events), log_(log), clock_(clock) {}

void Ephemeris::RequestEphemeris(int bodyCode) {
    TALVANE_ASSERT_THREAD(thread_.onBoundThread(), "Ephemeris is main window thread only");
    namespace pm = position_message;
    CMessage request;
    request.setTo(ProcessId::Dirvo);
    request.setFrom(ProcessId::Talvane);
    request.setOp(MessageOp::DirvoPosition);
    request.setFlag1(kRequestFlag1);
    request.setFlag2(kRequestFlag2);
    request.setError(0);
    request.setExtra(0);
    request.setParamCount(pm::kRequestParamCount);
    request.setInt32At(pm::kBody, bodyCode);
    // The current time is cut to 32-bit seconds.
    request.setInt32At(pm::kTime, static_cast<std::int32_t>(toUnixSeconds32(clock_.now())));
    request.setInt32At(pm::kReserved, 0);

    // Stand-alone, the built request is dropped: nothing is queued and nothing is logged.
    if (!area_.IsAttached()) {
        prompt_.show(kStandAloneText, ProgramName(), PromptIcon::Information, PromptButtons::Ok);
        return;
    }
    // True makes Enqueue give the request its serial, which the log line then reads back.
    const int queued = area_.Enqueue(request, true);
    log_.LogLine("Message to %s queued w/err=%d: serial=%d error=%d", ProcessName(toInt(ProcessId::Dirvo)).c_str(),
                 queued, request.serial(), request.error());
}

void Ephemeris::ShowPosition(const CMessage& answer) {
    TALVANE_ASSERT_THREAD(thread_.onBoundThread(), "Ephemeris is main window thread only");
    namespace pm = position_message;
    // The answer's own time is shown, not the time of the request.
    const LocalTime utc =
        toUtcTime(std::chrono::system_clock::time_point{std::chrono::seconds{answer.int32At(pm::kTime)}});
    char text[kTimeTextSize] = "";
    // e.g. "13:05:09 UTC", 12 characters, well inside the 30-byte buffer.
    std::snprintf(text, sizeof text, "%02d:%02d:%02d UTC", utc.hour, utc.minute, utc.second);
    events_.showField(kFieldTime, text);
    events_.showField(kFieldAzimuth, general(answer.doubleAt(pm::kAzimuth)));
    events_.showField(kFieldZenith, general(answer.doubleAt(pm::kZenith)));
}

void AttachEphemeris(CommandDispatcher& dispatcher, Ephemeris& ephemeris) {
    dispatcher.setOperation(MessageOp::DirvoPosition, [&ephemeris](CMessage& answer) { ephemeris.ShowPosition(answer); });
}

}  // namespace talvane
