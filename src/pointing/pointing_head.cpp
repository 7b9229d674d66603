/*
 * Holds the SkyScan link, head commands, move state and motion supervision as one module. It keeps
 * the window button's serial choice over later settings and routes both command requests and
 * manual moves into MovePH, with or without a reply serial.
 */
#include "pointing/pointing_head.h"

#include "messaging/message.h"
#include "messaging/operation_table.h"

namespace talvane {

PointingHeadSettings PointingHeadSettings::from(const ControlParameters& params) {
    PointingHeadSettings settings;
    settings.portName = params.PHCommPort;
    settings.detailedLog = params.DetailedLog;
    settings.head = SkyScanHeadSettings::from(params);
    settings.motion = PointingMotionSettings::from(params);
    return settings;
}

// Members initialise in declaration order, so link_ exists before head_ takes it, and head_ and
// state_ exist before motion_ keeps references to them.
PointingHead::PointingHead(WindowThread& window, StationLog& log, CompletionPort& completion,
                           StationEvents& events, const PointingHeadSettings& settings)
    : settings_(settings),
      link_(log),
      head_(link_, settings.head),
      motion_(window, log, completion, events, head_, state_) {
    motion_.setSettings(settings.motion);
}

SkyScanHeadSettings PointingHead::headSettings() const {
    SkyScanHeadSettings settings = settings_.head;
    if (chosenLink_) settings.link = *chosenLink_;
    return settings;
}

void PointingHead::setSettings(const PointingHeadSettings& settings) {
    settings_ = settings;
    head_.setSettings(headSettings());
    motion_.setSettings(settings.motion);
}

int PointingHead::InitSkyScan() { return head_.InitSkyScan(settings_.portName, settings_.detailedLog, headSettings()); }

int PointingHead::InitSkyScan(const SkyScanSerialChoice& serial) {
    // Starts from the link's current settings, so any field the choice leaves out keeps its
    // present value.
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
    // Set before MovePH because the end of the move reads it to address the reply.
    state_.replySerial = request.serial();
    motion_.MovePH(request.doubleAt(opfield::kPointingAzimuth), request.doubleAt(opfield::kPointingZenith), 0);
}

void PointingHead::moveManual(double azimuth, double zenith) {
    state_.replySerial = 0;
    motion_.MovePH(azimuth, zenith, 1);
}

}  // namespace talvane
