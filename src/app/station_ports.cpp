/*
 * Adapts the ports the devices use to the application. AreaCompletionPort writes completion
 * replies addressed to the coordinator, or returns a request back to it, and queues them in the
 * message area. WindowStationEvents forwards each event unchanged. Head, mechanism, wheel and
 * sensor events go to StatusModel; field and list updates go straight to WindowView. Neither class
 * holds state beyond its references.
 */
#include "app/station_ports.h"

#include "app/station_status.h"
#include "app/window_view.h"
#include "messaging/message.h"
#include "messaging/message_area.h"

namespace talvane {

bool AreaCompletionPort::attached() const { return area_.IsAttached(); }

// Each field is written as a double at consecutive byte offsets. Example: fields {1.5, 2.0} land
// at offsets 0 and 8, with paramCount 2. The serial ties the reply to its request, and Enqueue's
// result is returned as is.
int AreaCompletionPort::finished(std::int32_t serial, std::int32_t error, std::initializer_list<double> fields) {
    CMessage reply;  // op 2, extra, paramCount and parameters 0
    reply.setTo(ProcessId::Dirvo);
    reply.setFrom(ProcessId::Talvane);
    reply.setSerial(serial);
    reply.setOp(kCompletionReplyOp);
    reply.setError(error);
    reply.setExtra(0);
    reply.setParamCount(static_cast<std::int32_t>(fields.size()));
    std::size_t at = 0;
    for (const double field : fields) {
        reply.setDoubleAt(at, field);
        at += sizeof(double);
    }
    return area_.Enqueue(reply, false);
}

// Only the addresses are swapped. Op, serial and parameters stay as the caller left them, so the
// caller fills in the answer before calling.
int AreaCompletionPort::answerNow(CMessage& request) {
    request.setFrom(ProcessId::Talvane);
    request.setTo(ProcessId::Dirvo);
    return area_.Enqueue(request, false);
}

// Pure forwarding. The two headMeasured overloads stay distinct so the model knows whether the
// motion state was reported.
void WindowStationEvents::headMoveStarted(bool pulseDriven) { status_.headMoveStarted(pulseDriven); }
void WindowStationEvents::headMeasured(double azimuth, double zenith, bool moving) {
    status_.headMeasured(azimuth, zenith, moving);
}
void WindowStationEvents::headMeasured(double azimuth, double zenith) { status_.headMeasured(azimuth, zenith); }
void WindowStationEvents::headIterations(int azimuth, int zenith) { status_.headIterations(azimuth, zenith); }
void WindowStationEvents::headMoving(bool moving) { status_.headMoving(moving); }
void WindowStationEvents::headMoveEnded(bool reached) { status_.headMoveEnded(reached); }
void WindowStationEvents::mechanismMoving(Mechanism which, const std::string& target) {
    status_.mechanismMoving(which, target);
}
void WindowStationEvents::mechanismInPlace(Mechanism which, const std::string& position) {
    status_.mechanismInPlace(which, position);
}
void WindowStationEvents::mechanismEnded(Mechanism which, bool arrived) { status_.mechanismEnded(which, arrived); }
void WindowStationEvents::mechanismSeen(Mechanism which, const std::string& position) {
    status_.mechanismSeen(which, position);
}
void WindowStationEvents::mechanismUnknown(Mechanism which) { status_.mechanismUnknown(which); }
void WindowStationEvents::wheelPosition(int wheel, int position) { status_.wheelPosition(wheel, position); }
void WindowStationEvents::stateMeasured(double temperature, double pressure, const std::vector<double>& aux) {
    status_.stateMeasured(temperature, pressure, aux);
}

// Window updates bypass the status model and reach the view directly.
void WindowStationEvents::showField(int id, const std::string& text) { view_.setFieldText(id, text); }
void WindowStationEvents::showListColumns(int id, const std::vector<ListColumn>& columns) {
    view_.setListColumns(id, columns);
}
void WindowStationEvents::insertListRow(int id, int row, const std::string& text) {
    view_.insertListRow(id, row, text);
}
void WindowStationEvents::showListItem(int id, int row, int column, const std::string& text) {
    view_.setListItem(id, row, column, text);
}

}  // namespace talvane
