#pragma once
// The filter changer, scene selector and optical extender. Filter (36, mechanism kind 1),
// Scene (38) and Extender (41) requests become drive actions on the board, or a position of
// colour wheel 0, and each move is then watched by a transition timer of the main window
// until its confirming input shows the in-place level or its checks run out. Dirvo gets the
// answer either way, whichever process asked: the request itself when the mechanism is
// already there, else a completion record (op 2, the stored serial, error 0 arrived, 1 not).
//
// Transition timer identifier: kind × 65536 + key × 256 + limit in seconds
//   kind  1 filter changer, 2 scene, 3 extender, 5 colour wheel
//   key   kinds 1-3: confirming input × 2 + in-place level; kind 5: wheel × 16 + position
// The identifier is the whole state of a tick, so nothing that does not fit its fields is
// started: a MaxWait_ outside 0-255 s is clamped into that range, a confirming input outside
// 0-22 or a wheel position outside 0-15 is answered with error 1 at once (each logged).
//
// Everything runs on the main window thread.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "commands/colour_wheel.h"
#include "config/control_parameters.h"
#include "messaging/message.h"

namespace talvane {

class CommandDispatcher;
class CompletionPort;
class StationLog;
class StationEvents;
class WindowThread;
struct DataAcquisition;

// A DVal_ pattern written in binary digits (10 is level 2): the decimal digits from the
// lowest, at most 16 of them, each giving its lowest bit at the next bit position.
int DecimalBitsToValue(std::int32_t digits);

namespace transition {
constexpr int kFilter = 1;
constexpr int kScene = 2;
constexpr int kExtender = 3;
constexpr int kColourWheel = 5;

constexpr std::uint32_t timerId(int kind, int key, int limitSeconds) {
    return (static_cast<std::uint32_t>(kind & 0xFF) << 16) | (static_cast<std::uint32_t>(key & 0xFF) << 8) |
           static_cast<std::uint32_t>(limitSeconds & 0xFF);
}
// "filter", "scene", "extender", "filter wheel", "Unknown".
const char* kindName(int kind);
}  // namespace transition

// Which mechanisms the station has, from its configuration: the board's filter changer with
// FilterType 2 or 3, the colour wheel with 4, and the scene selector and optical extender
// with the apparatus types whose keywords include theirs (bit 0x01, Quenar).
struct FittedMechanisms {
    bool filter = false;
    bool scene = false;
    bool extender = false;
    bool colourWheel = false;

    static FittedMechanisms from(const ControlParameters& params);
};

// The control file's keywords the mechanisms are driven by, under their own names: the
// filter changers, the scene selector and the optical extender; and what is fitted.
struct MechanismsSettings : FilterChangerKeywords, ExtenderKeywords, SceneSelectorKeywords {
    std::uint8_t apparatusType = 0;
    FittedMechanisms fitted;

    static MechanismsSettings from(const ControlParameters& params);
};

class Mechanisms {
public:
    static constexpr int kInputChannels = 23;  // confirming inputs 0-22
    static constexpr int kMaxLimitSeconds = 255;
    static constexpr int kMaxWheelPosition = 15;
    static constexpr int kChangerChecks = 20;  // two-position changer, scene, extender
    static constexpr int kThreePositionChecks = 10;
    static constexpr int kWheelChecks = 1;
    static constexpr int kWheelLimitSeconds = 0;
    static constexpr int kDrivenWheel = 0;  // Filter requests move wheel 0 only

    // What a running (or ended) transition answers and how many checks it has left.
    struct TransitionRecord {
        std::int32_t serial = 0;
        int remaining = 0;
        int total = 0;
    };

    // Every argument must outlive this object; the control file must have been read. Dirvo is
    // answered through `completion`.
    Mechanisms(const MechanismsSettings& settings, DataAcquisition& daq, WindowThread& window,
               CompletionPort& completion, StationLog& log, ColourWheel& wheel);
    Mechanisms(const Mechanisms&) = delete;
    Mechanisms& operator=(const Mechanisms&) = delete;

    // The dispatcher's actions, each given the received record. Filter: P+4 the filter code
    // (FilterType 2: 1 630, 2 732; FilterType 3: 0 557, 1 630, 3 open; FilterType 4: the
    // wheel position). Scene: P+0 0 laser, else sky. Extender: P+0 0 in (vis), else out (IR).
    void Filter(CMessage& request);
    void Scene(CMessage& request);
    void Extender(CMessage& request);
    // The routine of every transition timer.
    void TransitionTimer(std::uint32_t id);

    // A read of every digital input, `lines` of them in `bits`: the board's filter changer is
    // shown where its confirming inputs put it (nowhere when none or several show in place).
    void InputsRead(int bits, int lines);
    // The operator set the three-position changer's two lines to `value` by hand: it is shown
    // on its way to the position of that pattern, or nowhere known for any other value.
    void FilterLinesSet(int value);

    // Where each mechanism's state is shown as it changes; null for nowhere.
    void setEvents(StationEvents* events) { events_ = events; }

    // Plugs Filter, Scene and Extender into the dispatcher.
    void attachTo(CommandDispatcher& dispatcher);

    // The record of a confirming input (0-22) or a wheel (0-2); out of range gives an empty one.
    TransitionRecord channelRecord(int channel) const;
    TransitionRecord wheelRecord(int wheel) const;

private:
    struct BoardTarget {
        int kind = 0;
        int confirmInput = 0;
        std::int32_t inPlaceValue = 0;  // only its lowest bit counts
        std::int32_t maxWait = 0;
        int checks = 0;
        const char* alreadyThere = "";
        const char* position = "";  // as the status shows it
        std::function<void()> drive;
    };

    struct FilterPosition {
        const char* name;
        int confirmInput;
        std::int32_t inPlaceValue;
    };
    std::vector<FilterPosition> filterPositions() const;
    void logNotFitted(const char* mechanism);
    void startBoardTransition(CMessage& request, const BoardTarget& target);
    void startWheelTransition(CMessage& request);
    int limitFor(int kind, std::int32_t maxWait);
    void startTimer(int kind, int key, int limit, int checks);
    std::function<void()> pulseDrive(int line, Polarity polarity, std::int32_t width, int level);
    std::function<void()> patternDrive(std::int32_t digits);
    void replyAlreadyThere(CMessage& request);
    void replyCompletion(std::int32_t serial, int error);
    void showMoving(int kind, const std::string& target);
    void showInPlace(int kind, const std::string& position);
    void showEnded(int kind, bool arrived);

    MechanismsSettings settings_;
    DataAcquisition& daq_;
    WindowThread& window_;
    CompletionPort& completion_;
    StationLog& log_;
    ColourWheel& wheel_;
    std::array<TransitionRecord, kInputChannels> channels_{};
    std::array<TransitionRecord, ColourWheel::kMaxWheels> wheels_{};
    StationEvents* events_ = nullptr;
};

}  // namespace talvane
