/*
 * StatusModel keeps one StationStatus that event methods change by fixed rules. Each change goes
 * through publish(), which shows the status only when it differs from the last one shown.
 * Mechanisms move among Unknown, InPlace, InTransition and Failed, and NotFitted holds until
 * setFitted(true). StatusFields flattens a status into ordered, labelled rows of text, and
 * StatusLine gives the simulated banner. All calls must come on the thread the model is bound to.
 */
#include "app/station_status.h"

#include <cstdio>

#include "platform/clock.h"

namespace talvane {

namespace {

// Example: fixed(12.3456, 2) gives "12.35".
std::string fixed(double v, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, v);
    return text;
}

// Converted to local time, then printed as year-month-day hour:minute:second, zero padded.
std::string clockText(std::chrono::system_clock::time_point t) {
    const LocalTime l = toLocalTime(t);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", l.year, l.month, l.day, l.hour, l.minute,
                  l.second);
    return text;
}

// Example: Failed with position "Open" reads "failed (to Open)".
std::string mechanismText(const MechanismStatus& m) {
    switch (m.phase) {
        case MechanismPhase::Unknown: return "unknown";
        case MechanismPhase::InPlace: return m.position;
        case MechanismPhase::InTransition: return "in transition to " + m.position;
        case MechanismPhase::Failed: return "failed (to " + m.position + ")";
        case MechanismPhase::NotFitted: return "not fitted";
    }
    return {};
}

}  // namespace

// Rows in order: suite link, log, head, the four mechanisms, extra colour wheels, sensors,
// backends.
std::vector<StatusField> StatusFields(const StationStatus& s) {
    std::vector<StatusField> rows;
    rows.push_back({"suite", "Suite", s.attached ? "attached" : "stand-alone"});
    rows.push_back({"logFile", "Log file", s.logFile.empty() ? "(closed)" : s.logFile});
    rows.push_back({"logDirectory", "Log directory", s.logDirectory});

    const HeadStatus& h = s.head;
    rows.push_back({"headAzimuth", "Head azimuth", h.known ? fixed(h.azimuth, 2) + " deg" : "unknown"});
    rows.push_back({"headZenith", "Head zenith", h.known ? fixed(h.zenith, 2) + " deg" : "unknown"});
    // Moving takes precedence over failed; a new move clears failed anyway.
    if (h.moving)
        rows.push_back({"headMotion", "Head", "moving", MechanismPhase::InTransition});
    else if (h.failed)
        rows.push_back({"headMotion", "Head", "move failed", MechanismPhase::Failed});
    else
        rows.push_back({"headMotion", "Head", "still"});
    // Always listed, shown only for the pulse-driven head: its place is kept either way.
    if (h.pulseDriven)
        rows.push_back({"headIterations", "Iterations",
                        "az " + std::to_string(h.azimuthIterations) + "  ze " + std::to_string(h.zenithIterations)});
    else
        rows.push_back({"headIterations", "Iterations", "", MechanismPhase::Unknown, false});

    // kNames[i] labels mechanisms[i], which mechanism() fills at the Mechanism's numeric value, so
    // the names follow that order.
    static constexpr std::array<std::pair<const char*, const char*>, kMechanismCount> kNames{{
        {"filter", "Filter"}, {"scene", "Scene"}, {"extender", "Extender"}, {"colourWheel", "Colour wheel"}}};
    for (std::size_t i = 0; i < kMechanismCount; ++i)
        rows.push_back({kNames[i].first, kNames[i].second, mechanismText(s.mechanisms[i]), s.mechanisms[i].phase});
    // Starts at 1 because wheel 0 shows in the Colour wheel mechanism row. Three wheels give rows
    // colourWheel1 and colourWheel2.
    for (std::size_t w = 1; w < s.wheelPositions.size(); ++w)
        rows.push_back({"colourWheel" + std::to_string(w), "Colour wheel " + std::to_string(w),
                        std::to_string(s.wheelPositions[w])});

    const SensorStatus& t = s.sensors;
    // Before the first State answer, temperature and pressure read empty rather than 0.00.
    rows.push_back({"stateTime", "State read at", t.known ? clockText(t.time) : "never"});
    rows.push_back({"temperature", "Temperature", t.known ? fixed(t.temperature, 2) : ""});
    rows.push_back({"pressure", "Pressure", t.known ? fixed(t.pressure, 2) : ""});
    std::string aux;
    // Values are joined with two spaces: {1, 2.5} gives "1.000  2.500".
    for (const double v : t.aux) aux += (aux.empty() ? "" : "  ") + fixed(v, 3);
    rows.push_back({"aux", "Auxiliary", aux});
    // Keys follow position: backend0, backend1 and so on.
    for (std::size_t i = 0; i < s.backends.size(); ++i)
        rows.push_back({"backend" + std::to_string(i), s.backends[i].first, s.backends[i].second});
    return rows;
}

std::string StatusLine(const StationStatus& status) {
    return status.simulated ? kSimulatedStationText : "";
}

StatusModel::StatusModel(const Clock& clock) : clock_(clock) {}

// Clearing everShown_ makes the new sink receive the current status even if nothing changed; a
// null sink only stores.
void StatusModel::setSink(StatusSink* sink) {
    sink_ = sink;
    everShown_ = false;
    publish();
}

void StatusModel::setSimulated(bool simulated) {
    status_.simulated = simulated;
    publish();
}

void StatusModel::setBackends(std::vector<std::pair<std::string, std::string>> backends) {
    status_.backends = std::move(backends);
    publish();
}

void StatusModel::setAttached(bool attached) {
    status_.attached = attached;
    publish();
}

void StatusModel::setLogFile(const std::string& directory, const std::string& fileName) {
    status_.logDirectory = directory;
    status_.logFile = fileName;
    publish();
}

// Not fitted overwrites any state. Fitting again resets to Unknown only a mechanism that was
// NotFitted, leaving any other state as it is.
void StatusModel::setFitted(Mechanism which, bool fitted) {
    MechanismStatus& m = mechanism(which);
    if (!fitted)
        m = {"", MechanismPhase::NotFitted};
    else if (m.phase == MechanismPhase::NotFitted)
        m = {};
    publish();
}

// The known position is kept, since the head moves from where it was last seen. Iteration counts
// restart at zero.
void StatusModel::headMoveStarted(bool pulseDriven) {
    status_.head.moving = true;
    status_.head.failed = false;
    status_.head.pulseDriven = pulseDriven;
    status_.head.azimuthIterations = 0;
    status_.head.zenithIterations = 0;
    publish();
}

// Sets moving without publishing; the inner call publishes once for both changes.
void StatusModel::headMeasured(double azimuth, double zenith, bool moving) {
    status_.head.moving = moving;
    headMeasured(azimuth, zenith);
}

void StatusModel::headMeasured(double azimuth, double zenith) {
    status_.head.known = true;
    status_.head.azimuth = azimuth;
    status_.head.zenith = zenith;
    publish();
}

void StatusModel::headMoving(bool moving) {
    status_.head.moving = moving;
    publish();
}

// reached false leaves the row reading "move failed" until the next move starts.
void StatusModel::headMoveEnded(bool reached) {
    status_.head.moving = false;
    status_.head.failed = !reached;
    publish();
}

void StatusModel::headIterations(int azimuth, int zenith) {
    status_.head.azimuthIterations = azimuth;
    status_.head.zenithIterations = zenith;
    publish();
}

void StatusModel::mechanismMoving(Mechanism which, const std::string& target) {
    MechanismStatus& m = mechanism(which);
    // NotFitted ignores every mechanism event, here and in the methods below.
    if (m.phase == MechanismPhase::NotFitted) return;
    m = {target, MechanismPhase::InTransition};
    publish();
}

void StatusModel::mechanismInPlace(Mechanism which, const std::string& position) {
    MechanismStatus& m = mechanism(which);
    if (m.phase == MechanismPhase::NotFitted) return;
    m = {position, MechanismPhase::InPlace};
    publish();
}

void StatusModel::mechanismEnded(Mechanism which, bool arrived) {
    MechanismStatus& m = mechanism(which);
    if (m.phase != MechanismPhase::InTransition) return;  // no transition of ours was under way
    m.phase = arrived ? MechanismPhase::InPlace : MechanismPhase::Failed;
    publish();
}

// Example: in transition to "Open", seeing "Closed" is ignored, while seeing "Open" makes it in
// place. From Unknown or InPlace, an empty position makes it Unknown.
void StatusModel::mechanismSeen(Mechanism which, const std::string& position) {
    MechanismStatus& m = mechanism(which);
    switch (m.phase) {
        case MechanismPhase::NotFitted: return;
        case MechanismPhase::InTransition:
            // Not there yet: the transition's own checks (or a later read) decide.
            if (position != m.position) return;
            break;
        case MechanismPhase::Failed:
            // A failed move stays shown until the mechanism is seen somewhere.
            if (position.empty()) return;
            break;
        default: break;
    }
    // Empty means no confirming input shows, so where it is becomes unknown.
    m = position.empty() ? MechanismStatus{} : MechanismStatus{position, MechanismPhase::InPlace};
    publish();
}

void StatusModel::mechanismUnknown(Mechanism which) {
    MechanismStatus& m = mechanism(which);
    if (m.phase == MechanismPhase::NotFitted) return;
    m = {};
    publish();
}

void StatusModel::wheelPosition(int wheel, int position) {
    // Negative wheels are ignored. The vector grows with zeros: wheel 2 on an empty vector gives
    // {0, 0, position}.
    if (wheel < 0) return;
    const auto at = static_cast<std::size_t>(wheel);
    if (status_.wheelPositions.size() <= at) status_.wheelPositions.resize(at + 1, 0);
    status_.wheelPositions[at] = position;
    // Wheel 0 is the one Filter requests drive; a move under way keeps showing its target.
    MechanismStatus& m = mechanism(Mechanism::ColourWheel);
    if (wheel == 0 && m.phase != MechanismPhase::InTransition && m.phase != MechanismPhase::NotFitted)
        m = {std::to_string(position), MechanismPhase::InPlace};
    publish();
}

void StatusModel::stateMeasured(double temperature, double pressure, const std::vector<double>& aux) {
    // The time comes from the model's clock at the moment of the call.
    status_.sensors = {true, clock_.now(), temperature, pressure, aux};
    publish();
}

// Comparing with shown_ suppresses repeats; headMoving(false) on a still head shows nothing. The
// thread check comes before any early return.
void StatusModel::publish() {
    TALVANE_ASSERT_THREAD(thread_.onBoundThread(), "StatusModel is main window thread only");
    if (sink_ == nullptr || (everShown_ && status_ == shown_)) return;
    shown_ = status_;
    everShown_ = true;
    sink_->showStatus(status_);
}

}  // namespace talvane
