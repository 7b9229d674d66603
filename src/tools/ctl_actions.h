#pragma once
// talvane-ctl's logic, apart from the processes it talks to: the operator's action words
// turned into one of Talvane's operations (by name, through the operation table), and the
// outcome of a request read from the station log lines that Talvane mirrors into its debug
// area, for when the reply cannot be taken out of a queue without disturbing anyone.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "messaging/message.h"

namespace talvane::ctl {

enum class Action { State, Point, Filter, Scene, Extender, Shutter, Relay, LogClose, LogOpen };

// What comes back to a request of this action besides the log lines.
enum class Reply {
    None,        // Shutter, Relay, Log close/open: the log alone tells
    ToSender,    // State: to the sender's queue
    Completion,  // Filter, Scene, Extender, PointingHead: to the coordinator's queue, by serial
};

struct Request {
    Action action = Action::State;
    std::int32_t op = 0;
    std::string text;  // the action as the operator gave it, for messages
    // "name=value" parameters of the operation, by the operation table's names.
    std::vector<std::string> params;
    // Shutter and relay: the device as given (a name, or an index); filled into "index" once
    // it is known as a number.
    std::string device;
    int defaultTimeoutSeconds = 10;
    Reply reply = Reply::None;
};

// The action and its words ("scene laser", "point 90 30"); nullopt with `error` set when they
// are not one of the actions.
std::optional<Request> ParseAction(std::span<const std::string> words, std::string& error);

// The device's index when `device` is a number or names the interferometer shutter (-1).
std::optional<std::int32_t> DeviceIndex(const Request& request);

// The index of the request's shutter or relay among `names` (the station's, in index order;
// nullptr when they are not known, and then only an index within the most any station has
// is taken). nullopt with `error` (a usage error: a name or index the station lacks).
std::optional<std::int32_t> ResolveDevice(const Request& request, const std::vector<std::string>* names,
                                          std::string& error);

// Sets the request's operation and parameters (by name) in `message`; false with `error` when
// a parameter is not one the operation takes.
bool FillMessage(const Request& request, std::int32_t deviceIndex, CMessage& message, std::string& error);

// Shutter and relay names from an Identify reply, in index order.
std::vector<std::string> ShutterNames(const CMessage& identify);
std::vector<std::string> RelayNames(const CMessage& identify);

// The station's state as talvane-ctl prints it, one "name=value" a line, whether it came as
// Talvane's State reply or was read back from the lines Talvane logs for it. `angles` says
// which angles the azimuth and zenith are: the reply has the station's, the log only the
// instrument's.
inline constexpr const char* kStationAngles = "station";
inline constexpr const char* kInstrumentAngles = "instrument";
std::string DescribeState(const CMessage& stateReply, const char* angles);
// The State reply's fields as the log lines "PH type=...", "ParCount=..." and "Aux=..." give
// them (azimuth and zenith the instrument's); nullopt when a line is missing or unreadable.
std::optional<CMessage> StateFromLogLines(std::span<const std::string> lines);

// ---- the outcome from the station log ---------------------------------------------------

enum class Phase { Waiting, Succeeded, Failed };

struct Verdict {
    Phase phase = Phase::Waiting;
    std::string text;  // what decided it, or the last line that concerns the request
    // Talvane ended the request with a log line and sends no reply for it: nothing more is
    // coming to any queue.
    bool noReply = false;
};

// Follows the lines Talvane logs after it took one request: the dispatcher's "Received message
// from SENDER: op=NAME serial=N" line anchors them (serials are unique in the area), and the
// lines that the operation writes after it decide. Times are seconds on any steady clock.
class LogWatch {
public:
    // Seconds without a further check line after which a mechanism counts as arrived (on top
    // of one check period): a transition that arrives writes no line of its own.
    static constexpr double kQuietSeconds = 1.5;

    LogWatch(const Request& request, std::string senderName, std::int32_t serial);

    void add(const std::string& line, double seenAt);
    // True once the request's "Received message" line has been seen.
    bool taken() const { return taken_; }
    Verdict verdict(double now) const;
    // The log lines of the request so far (from the anchor on).
    const std::vector<std::string>& lines() const { return lines_; }

private:
    Verdict mechanism(double now) const;
    Verdict pointing(double now) const;
    Verdict firstOf(std::span<const char* const> good, std::span<const char* const> bad) const;

    Request request_;
    std::string anchor_;
    std::int32_t serial_;
    bool taken_ = false;
    std::vector<std::string> lines_;
    std::vector<double> seenAt_;
};

}  // namespace talvane::ctl
