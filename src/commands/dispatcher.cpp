/*
 * Drains Talvane's queue on WM_USER, logs each message and routes it by op to a built-in handler
 * or to an action another module plugged into `actions_`. A reply re-queues the received record
 * with only from, to and the changed fields set. Identify's payload is laid out by
 * FillIdentifyPayload from the settings. The digital input, digital output and SkyScan home
 * closures are set apart from the actions; each handler that needs one returns silently, with no
 * reply, while it is empty.
 */
#include "commands/dispatcher.h"

#include <algorithm>

#include "platform/process_id.h"
#include "suite/version.h"
#include "messaging/log_directory.h"
#include "log/station_log.h"
#include "messaging/message_area.h"
#include "messaging/operation_table.h"

namespace talvane {

namespace {

// Both the queue this process drains and the `from` of every reply.
constexpr std::int32_t kTalvane = toInt(ProcessId::Talvane);

// Identify payload layout (byte offsets into the parameter area).
constexpr std::size_t kIdVersion = 0;
constexpr std::size_t kIdProcessId = 4;
constexpr std::size_t kIdBuildStamp = 8;
constexpr std::size_t kIdLatitude = 24;
constexpr std::size_t kIdLongitude = 32;
constexpr std::size_t kIdHeight = 40;
constexpr std::size_t kIdFilterType = 48;
constexpr std::size_t kIdFiltSlots = 52;
constexpr std::size_t kIdMaxWaitFilt = 56;
constexpr std::size_t kIdShutterCount = 60;
// Shutter names start here, 8 bytes each; everything after them shifts with the shutter count.
constexpr std::size_t kIdShutterNames = 64;
constexpr std::size_t kIdNameBytes = 8;  // 7 characters and a NUL
// paramCount is this plus one per reported shutter and relay name, e.g. 2 shutters and 1 relay
// give 12.
constexpr std::int32_t kIdFixedUnits = 9;

// Ops whose action another module plugs in.
constexpr MessageOp kPluggable[] = {MessageOp::DirvoPosition, MessageOp::Filter,   MessageOp::PointingHead,
                                    MessageOp::Scene,         MessageOp::Shutter,  MessageOp::Relay,
                                    MessageOp::Extender,      MessageOp::State};

// Values of the Filter request's kind field; only kind 1 has a plugged-in action.
constexpr std::int32_t kFilterChanger = 1;
constexpr std::int32_t kColourWheel = 2;
// SendPulse's pulse type that sets the line to the level passed as width.
constexpr int kLevelPulse = 2;

}  // namespace

// Only from and to change; Enqueue is told not to give a new serial.
int SendReply(CMessageArea& area, CMessage& record, std::int32_t to) {
    record.setFrom(kTalvane);
    record.setTo(to);
    return area.Enqueue(record, false);
}

void FillIdentifyPayload(CMessage& record, const DispatcherSettings& settings, std::int32_t processId,
                         std::int32_t versionNumber, std::int32_t buildStamp) {
    // Reports at most kMaxNamedDevices names: a list of 6 shutters reports 4.
    const auto count = [](const std::vector<std::string>& names) {
        return static_cast<std::int32_t>(std::min(names.size(), DispatcherSettings::kMaxNamedDevices));
    };
    const std::int32_t shutters = count(settings.shutterNames);
    const std::int32_t relays = count(settings.relayNames);

    record.setInt32At(kIdVersion, versionNumber);
    record.setInt32At(kIdProcessId, processId);
    record.setInt32At(kIdBuildStamp, buildStamp);
    record.setDoubleAt(kIdLatitude, settings.stationLatitude);
    record.setDoubleAt(kIdLongitude, settings.stationLongitude);
    record.setDoubleAt(kIdHeight, settings.stationHeight);
    record.setInt32At(kIdFilterType, settings.filterType);
    record.setInt32At(kIdFiltSlots, settings.filtSlots);
    record.setInt32At(kIdMaxWaitFilt, settings.maxWaitFilt);
    record.setInt32At(kIdShutterCount, shutters);
    // Each name is cut to fit its 8-byte slot.
    for (std::int32_t i = 0; i < shutters; ++i)
        record.setTextAt(kIdShutterNames + kIdNameBytes * i, settings.shutterNames[i], kIdNameBytes);
    // The relay count sits one word past the shutter names, the word between left as received.
    const std::size_t relayBlock = kIdShutterNames + kIdNameBytes * shutters + 4;
    // With 2 shutters the relay count sits at 64 + 16 + 4 = 84 and the relay names start at 88.
    record.setInt32At(relayBlock, relays);
    for (std::int32_t j = 0; j < relays; ++j)
        record.setTextAt(relayBlock + 4 + kIdNameBytes * j, settings.relayNames[j], kIdNameBytes);
    // The count set here depends on the clamped counts, not on the vectors' sizes.
    record.setParamCount(kIdFixedUnits + shutters + relays);
}

CommandDispatcher::CommandDispatcher(CMessageArea& area, StationLog& log, const Clock& clock,
                                     DispatcherSettings settings)
    : area_(area), log_(log), clock_(clock), settings_(std::move(settings)) {}

// Only ops in kPluggable may be set, so built-in handlers such as Identify cannot be replaced;
// setting an op again replaces its action.
bool CommandDispatcher::setOperation(MessageOp op, Operation action) {
    if (std::find(std::begin(kPluggable), std::end(kPluggable), op) == std::end(kPluggable)) return false;
    if (action) {
        actions_[toInt(op)] = std::move(action);
    } else {
        actions_.erase(toInt(op));
    }
    return true;
}

void CommandDispatcher::setDigitalIo(ReadInputs readInputs, SendPulse sendPulse) {
    readInputs_ = std::move(readInputs);
    sendPulse_ = std::move(sendPulse);
}

void CommandDispatcher::setHomeSkyScan(HomeSkyScan home) { homeSkyScan_ = std::move(home); }

// False when nothing is plugged in for the op; state() relies on this to send no reply.
bool CommandDispatcher::runAction(std::int32_t op, CMessage& record) {
    const auto it = actions_.find(op);
    if (it == actions_.end()) return false;
    it->second(record);
    return true;
}

int CommandDispatcher::onWmUser() {
    CMessage record;
    // Wake-ups are not counted, so every dispatch empties the whole queue.
    while (area_.DequeueFirst(kTalvane, record)) {
        // Logged before dispatch, so this line comes before any lines the handler writes.
        log_.LogLine("Received message from %s: op=%s serial=%d", ProcessName(record.from()).c_str(),
                     OpName(record.op()), record.serial());
        dispatch(record);
    }
    return 0;
}

void CommandDispatcher::dispatch(CMessage& record) {
    // Any op value outside the listed cases falls to default and is only logged.
    switch (static_cast<MessageOp>(record.op())) {
        case MessageOp::Identify: identify(record); break;
        case MessageOp::Filter: filter(record); break;
        case MessageOp::DirvoPosition:
        case MessageOp::PointingHead:
        case MessageOp::Scene:
        case MessageOp::Shutter:
        case MessageOp::Relay:
        // The plugged action alone decides whether and when a reply goes out.
        case MessageOp::Extender: runAction(record.op(), record); break;
        case MessageOp::SetupFPI: setupFpi(record); break;
        case MessageOp::State: state(record); break;
        case MessageOp::DigitalIn: digitalIn(record); break;
        case MessageOp::DigitalOut: digitalOut(record); break;
        case MessageOp::LogClose: logClose(); break;
        case MessageOp::LogOpen: logOpen(); break;
        case MessageOp::LogDirectoryChange: logDirectoryChange(record); break;
        // NoOp, the Setup and Shutdown operations other than SetupFPI, and every operation
        // that another process performs: the "Received message" line is all.
        default: break;
    }
}

// The reply goes back to the sender with error and extra cleared.
void CommandDispatcher::identify(CMessage& record) {
    FillIdentifyPayload(record, settings_, currentProcessId(), VersionNumber(), BuildStamp());
    record.setError(0);
    record.setExtra(0);
    SendReply(area_, record, record.from());
}

// Kind 2 is logged as an error and any other kind is ignored; neither gets a reply.
void CommandDispatcher::filter(CMessage& record) {
    const std::int32_t kind = record.int32At(opfield::kFilterKind);
    if (kind == kFilterChanger) {
        runAction(record.op(), record);
    } else if (kind == kColourWheel) {
        log_.LogLine("Pgm error: color wheel %d (filter) sent to Talvane", record.int32At(opfield::kFilterCode));
    }
}

void CommandDispatcher::setupFpi(const CMessage& record) {
    // No homing, no log line and no reply if phType is 0, there is no parameter, the home flag is
    // not 1 or no closure is set.
    if (settings_.phType == 0 || record.paramCount() < 1 || record.int32At(opfield::kSetupFpiHome) != 1 || !homeSkyScan_) return;
    log_.LogLine("SkyScan home");
    const int result = homeSkyScan_(1);
    log_.LogLine("SkyScan home response=%d", result);
}

// A State request with no plugged action gets no reply and no log line.
void CommandDispatcher::state(CMessage& record) {
    if (!runAction(record.op(), record)) return;
    record.setError(0);
    SendReply(area_, record, record.from());
    logQueued(record);
}

// The input word goes in the first parameter, with paramCount cut to 1.
void CommandDispatcher::digitalIn(CMessage& record) {
    if (!readInputs_) return;
    const std::int32_t word = readInputs_();
    record.setError(0);
    record.setParamCount(1);
    record.setInt32At(opfield::kDigitalInWord, word);
    SendReply(area_, record, record.from());
    logQueued(record);
}

void CommandDispatcher::digitalOut(CMessage& record) {
    if (!sendPulse_) return;
    const int bit = record.int32At(opfield::kDigitalOutBit);
    // Request polarity 1 becomes 0; any other value becomes 1.
    const int polarity = record.int32At(opfield::kDigitalOutPolarity) == 1 ? 0 : 1;
    const int width = record.int32At(opfield::kDigitalOutWidth);
    log_.LogLine("Digital out bit %d  Pol=%d  Width=%d ms", bit, polarity, width);
    // A width of 0 or less sends a level pulse instead, e.g. bit 3, polarity field 1, width 0
    // gives SendPulse(3, 2, 0).
    const int result = width > 0 ? sendPulse_(bit, polarity, width) : sendPulse_(bit, kLevelPulse, polarity);
    // Only a failure is answered, carrying SendPulse's result as the error.
    if (result == 0) return;
    record.setError(result);
    SendReply(area_, record, record.from());
}

void CommandDispatcher::logClose() {
    // Written before closing, so it lands in the file being closed.
    log_.LogLine("Log file close");
    CloseLog(log_);
}

void CommandDispatcher::logOpen() {
    // The new file is opened first, so both lines below go into it.
    OpenNewLogFile(log_, clock_);
    const LogFiles files = log_.files();
    log_.LogLine("Log file open: %s  %s", ProgramName(), LogDisplayPath(files).c_str());
    log_.LogLine("Previous log file: %s", files.previousFileName.c_str());
}

void CommandDispatcher::logDirectoryChange(const CMessage& record) {
    // Nothing is logged while this returns false.
    if (!ReceiveLogDirectoryPart(log_, clock_, record)) return;
    const LogFiles files = log_.files();
    if (files.previousDirectory != files.directory) {
        log_.LogLine("Log file directory changed from %s to %s", files.previousDirectory.c_str(),
                     files.directory.c_str());
    } else {
        log_.LogLine("Log file directory remains %s", files.directory.c_str());
    }
    log_.LogLine("Log file name is %s", files.fileName.c_str());
}

void CommandDispatcher::logQueued(const CMessage& reply) {
    log_.LogLine("Message to %s, serial %d queued", ProcessName(reply.to()).c_str(), reply.serial());
}

}  // namespace talvane
