#pragma once
// The two ports devices reach the outside through, as the station wires them: completion
// replies go into the coordinator's queue of the message area; status and window updates go
// to the status model and the view. Main window thread only, as the devices are.

#include "station_ports/completion_port.h"
#include "station_ports/station_events.h"

namespace talvane {

class CMessageArea;
class StatusModel;
class WindowView;

class AreaCompletionPort final : public CompletionPort {
public:
    explicit AreaCompletionPort(CMessageArea& area) : area_(area) {}
    bool attached() const override;
    int finished(std::int32_t serial, std::int32_t error, std::initializer_list<double> fields = {}) override;
    int answerNow(CMessage& request) override;

private:
    CMessageArea& area_;
};

class WindowStationEvents final : public StationEvents {
public:
    WindowStationEvents(StatusModel& status, WindowView& view) : status_(status), view_(view) {}

    void headMoveStarted(bool pulseDriven) override;
    void headMeasured(double azimuth, double zenith, bool moving) override;
    void headMeasured(double azimuth, double zenith) override;
    void headIterations(int azimuth, int zenith) override;
    void headMoving(bool moving) override;
    void headMoveEnded(bool reached) override;
    void mechanismMoving(Mechanism which, const std::string& target) override;
    void mechanismInPlace(Mechanism which, const std::string& position) override;
    void mechanismEnded(Mechanism which, bool arrived) override;
    void mechanismSeen(Mechanism which, const std::string& position) override;
    void mechanismUnknown(Mechanism which) override;
    void wheelPosition(int wheel, int position) override;
    void stateMeasured(double temperature, double pressure, const std::vector<double>& aux) override;

    void showField(int id, const std::string& text) override;
    void showListColumns(int id, const std::vector<ListColumn>& columns) override;
    void insertListRow(int id, int row, const std::string& text) override;
    void showListItem(int id, int row, int column, const std::string& text) override;

private:
    StatusModel& status_;
    WindowView& view_;
};

}  // namespace talvane
