#pragma once
// What the operator sees of the station at a glance, beside the window's own controls: the
// suite link, the log file, where the head points, each mechanism's last known state and the
// last sensor readings. Filled only from what the program already learns in its work (no
// reading of its own), on the main window thread, and shown through a StatusSink.

#include <array>
#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "platform/thread_check.h"
#include "station_ports/station_events.h"

namespace talvane {

class Clock;

// NotFitted: the station has no such mechanism; nothing it is asked to do changes that.
enum class MechanismPhase { Unknown, InPlace, InTransition, Failed, NotFitted };

constexpr std::size_t kMechanismCount = 4;

struct MechanismStatus {
    std::string position;  // where it is, or where it was going when in transition or failed
    MechanismPhase phase = MechanismPhase::Unknown;
    bool operator==(const MechanismStatus&) const = default;
};

struct HeadStatus {
    bool known = false;  // a position has been measured
    double azimuth = 0.0;  // station degrees
    double zenith = 0.0;
    bool moving = false;
    bool failed = false;  // the last move ended short of its target (or in a fault)
    bool pulseDriven = false;  // the closed-loop head: its iteration counts mean something
    int azimuthIterations = 0;
    int zenithIterations = 0;
    bool operator==(const HeadStatus&) const = default;
};

struct SensorStatus {
    bool known = false;  // a State request has been answered
    std::chrono::system_clock::time_point time{};
    double temperature = 0.0;
    double pressure = 0.0;
    std::vector<double> aux;  // in slot order, channels in use only
    bool operator==(const SensorStatus&) const = default;
};

struct StationStatus {
    bool simulated = false;  // any backend is a simulation
    bool attached = false;  // to the coordinator's area
    std::string logDirectory;
    std::string logFile;  // empty: the log is closed
    HeadStatus head;
    std::array<MechanismStatus, kMechanismCount> mechanisms{};
    std::vector<int> wheelPositions;  // last known position of each colour wheel in use
    SensorStatus sensors;
    // Each piece of the station and what stands behind it, as the start-up log says:
    // {"Board", "simulated (TalvaneSim.txt)"}.
    std::vector<std::pair<std::string, std::string>> backends;
    bool operator==(const StationStatus&) const = default;
};

// One line of the status area. `key` is stable (tests and widgets find rows by it). A row
// that is not `shown` keeps its place and space, empty, so that the area does not grow or
// move its rows when it comes into use (the pulse-driven head's iteration counts).
struct StatusField {
    std::string key;
    std::string label;
    std::string value;
    MechanismPhase phase = MechanismPhase::Unknown;
    bool shown = true;
};

constexpr const char* kSimulatedStationText = "Simulated station";

// The rows in display order, with their texts.
std::vector<StatusField> StatusFields(const StationStatus& status);
// The status line: "Simulated station" when any backend is simulated, else empty.
std::string StatusLine(const StationStatus& status);

class StatusSink {
public:
    virtual ~StatusSink() = default;
    virtual void showStatus(const StationStatus& status) = 0;
};

// Keeps the status and shows it after each change that alters it. Main window thread only.
class StatusModel {
public:
    explicit StatusModel(const Clock& clock);
    // The sink must outlive its use; it is shown the status at once.
    void setSink(StatusSink* sink);
    const StationStatus& status() const { return status_; }

    void setSimulated(bool simulated);
    void setBackends(std::vector<std::pair<std::string, std::string>> backends);
    void setAttached(bool attached);
    void setLogFile(const std::string& directory, const std::string& fileName);
    // Whether the station has the mechanism at all, from its configuration. One that is not
    // fitted reads "not fitted" whatever is later reported of it.
    void setFitted(Mechanism which, bool fitted);

    // A move was started: the head moves, from where it was last seen.
    void headMoveStarted(bool pulseDriven);
    // A measurement in station degrees; `moving` says whether the move goes on.
    void headMeasured(double azimuth, double zenith, bool moving);
    // A measurement that does not say whether the head moves (a State request).
    void headMeasured(double azimuth, double zenith);
    void headIterations(int azimuth, int zenith);
    void headMoving(bool moving);
    // The move ended: at its target, or not (a fault, its time limit, iterations run out).
    void headMoveEnded(bool reached);

    void mechanismMoving(Mechanism which, const std::string& target);
    void mechanismInPlace(Mechanism which, const std::string& position);
    // The transition under way ended: arrived where it was going, or failed.
    void mechanismEnded(Mechanism which, bool arrived);
    // Its confirming inputs were read: `position` shows in place, or none does (empty). A
    // transition under way ends only when its target is the one seen.
    void mechanismSeen(Mechanism which, const std::string& position);
    // It was sent to no position it has: where it is is no longer known.
    void mechanismUnknown(Mechanism which);
    void wheelPosition(int wheel, int position);

    void stateMeasured(double temperature, double pressure, const std::vector<double>& aux);

private:
    MechanismStatus& mechanism(Mechanism which) { return status_.mechanisms[static_cast<std::size_t>(which)]; }
    void publish();

    const Clock& clock_;
    StatusSink* sink_ = nullptr;
    StationStatus status_;
    StationStatus shown_;
    bool everShown_ = false;
    ThreadAffinity thread_;
};

}  // namespace talvane
