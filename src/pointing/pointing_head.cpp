#include "pointing/pointing_head.h"

#include "messaging/message.h"
#include "messaging/operation_table.h"

namespace talvane {

PointingHead::PointingHead(WindowThread& window, StationLog& log, CompletionPort& completion,
                           StationEvents& events, const ControlParameters& params)
    : params_(params),
      link_(log),
      head_(link_, SkyScanHeadSettings::from(params)),
      motion_(window, log, completion, events, params, head_, state_) {}

SkyScanHeadSettings PointingHead::headSettings() const {
    SkyScanHeadSettings settings = SkyScanHeadSettings::from(params_);
    if (chosenLink_) settings.link = *chosenLink_;
    return settings;
}

void PointingHead::applySettings() { head_.setSettings(headSettings()); }

int PointingHead::InitSkyScan() { return head_.InitSkyScan(params_.PHCommPort, params_.DetailedLog, headSettings()); }

int PointingHead::InitSkyScan(const SkyScanSerialChoice& serial) {
    SkyScanLinkSettings link = link_.settings();
    if (serial.baudRate) link.baudRate = *serial.baudRate;
    link.nInputCharDelay = serial.nInputCharDelay;
    link.inputPerCharTimeout = serial.inputPerCharTimeout;
    link.inputAddlTimeout = serial.inputAddlTimeout;
    chosenLink_ = link;
    return InitSkyScan();
}

int PointingHead::HomeSkyScan(bool responseWanted) { return head_.HomeSkyScan(responseWanted); }

void PointingHead::onPointingHeadRequest(const CMessage& request) {
    state_.replySerial = request.serial();
    motion_.MovePH(request.doubleAt(opfield::kPointingAzimuth), request.doubleAt(opfield::kPointingZenith), 0);
}

void PointingHead::moveManual(double azimuth, double zenith) {
    state_.replySerial = 0;
    motion_.MovePH(azimuth, zenith, 1);
}

}  // namespace talvane
