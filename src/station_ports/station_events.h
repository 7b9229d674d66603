#pragma once
// What devices show of their work, without knowing the window or the status model: where the
// head is and whether it moves, each mechanism's state, the sensors' readings, and the fields
// and lists of the main window that a device fills itself (by control id).

#include <string>
#include <vector>

namespace talvane {

enum class Mechanism { Filter, Scene, Extender, ColourWheel };

// Control ids of the main window that devices fill.
namespace ctl {
constexpr int kShutterRelayList = 1119;
}  // namespace ctl

// A column of a report-view list; every column is left-aligned.
struct ListColumn {
    std::string heading;
    int width = 0;  // pixels
};

class StationEvents {
public:
    virtual ~StationEvents() = default;

    // ---- status ----
    // A move was started: the head moves, from where it was last seen.
    virtual void headMoveStarted(bool pulseDriven) = 0;
    // A measurement in station degrees; `moving` says whether the move goes on.
    virtual void headMeasured(double azimuth, double zenith, bool moving) = 0;
    // A measurement that does not say whether the head moves (a State request).
    virtual void headMeasured(double azimuth, double zenith) = 0;
    virtual void headIterations(int azimuth, int zenith) = 0;
    virtual void headMoving(bool moving) = 0;
    // The move ended: at its target, or not (a fault, its time limit, iterations run out).
    virtual void headMoveEnded(bool reached) = 0;
    virtual void mechanismMoving(Mechanism which, const std::string& target) = 0;
    virtual void mechanismInPlace(Mechanism which, const std::string& position) = 0;
    // The transition under way ended: arrived where it was going, or failed.
    virtual void mechanismEnded(Mechanism which, bool arrived) = 0;
    // A read of its confirming inputs: the position in place, or empty when none is.
    virtual void mechanismSeen(Mechanism which, const std::string& position) = 0;
    // Sent to no position it has: where it is is no longer known.
    virtual void mechanismUnknown(Mechanism which) = 0;
    virtual void wheelPosition(int wheel, int position) = 0;
    virtual void stateMeasured(double temperature, double pressure, const std::vector<double>& aux) = 0;

    // ---- the window, by control id ----
    virtual void showField(int id, const std::string& text) = 0;
    // Report-view lists: the columns, then one row per item (see WindowView).
    virtual void showListColumns(int id, const std::vector<ListColumn>& columns) = 0;
    virtual void insertListRow(int id, int row, const std::string& text) = 0;
    virtual void showListItem(int id, int row, int column, const std::string& text) = 0;
};

// Shows nothing: for a device whose work nobody watches (tests of its other duties).
class UnwatchedStationEvents final : public StationEvents {
public:
    void headMoveStarted(bool) override {}
    void headMeasured(double, double, bool) override {}
    void headMeasured(double, double) override {}
    void headIterations(int, int) override {}
    void headMoving(bool) override {}
    void headMoveEnded(bool) override {}
    void mechanismMoving(Mechanism, const std::string&) override {}
    void mechanismInPlace(Mechanism, const std::string&) override {}
    void mechanismEnded(Mechanism, bool) override {}
    void mechanismSeen(Mechanism, const std::string&) override {}
    void mechanismUnknown(Mechanism) override {}
    void wheelPosition(int, int) override {}
    void stateMeasured(double, double, const std::vector<double>&) override {}
    void showField(int, const std::string&) override {}
    void showListColumns(int, const std::vector<ListColumn>&) override {}
    void insertListRow(int, int, const std::string&) override {}
    void showListItem(int, int, int, const std::string&) override {}
};

}  // namespace talvane
