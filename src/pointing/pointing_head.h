#pragma once
// The pointing-head module as the main window holds it: the SkyScan link and motor commands,
// the current move (PointingState) and its supervision, built in the right order over the
// window thread, the log and the station's ports, plus the entry points of the start-up
// sequence, the command dispatcher and the window's SkyScan buttons.

#include <cstdint>
#include <optional>
#include <string>

#include "config/control_parameters.h"
#include "pointing/motion_supervision.h"
#include "pointing/pointing_state.h"
#include "pointing/skyscan_head.h"
#include "pointing/skyscan_link.h"

namespace talvane {

class CMessage;
class CompletionPort;
class StationEvents;
class StationLog;
class WindowThread;

// The serial settings the window's hidden controls give "Initialize SkyScan"; without a
// baud rate the one in use stays.
struct SkyScanSerialChoice {
    std::optional<std::int32_t> baudRate;
    std::int32_t nInputCharDelay = 0;
    std::int32_t inputPerCharTimeout = 0;
    std::int32_t inputAddlTimeout = 0;
};

// The SkyScan head's port (PHCommPort) and detail (DetailedLog), the head's settings, and
// what its moves are steered by.
struct PointingHeadSettings {
    std::string portName;
    bool detailedLog = false;
    SkyScanHeadSettings head{};
    PointingMotionSettings motion{};

    static PointingHeadSettings from(const ControlParameters& params);
};

class PointingHead {
public:
    PointingHead(WindowThread& window, StationLog& log, CompletionPort& completion, StationEvents& events,
                 const PointingHeadSettings& settings = {});
    PointingHead(const PointingHead&) = delete;
    PointingHead& operator=(const PointingHead&) = delete;

    // InitSkyScan with the port, the detail and the head's settings (start-up); the caller
    // checks PHType and logs the result.
    int InitSkyScan();
    // The "Initialize SkyScan" button: the serial choice replaces the link's settings from
    // here on (over the control file's), then InitSkyScan.
    int InitSkyScan(const SkyScanSerialChoice& serial);
    // Used from here on (a serial choice of the window's button stays).
    void setSettings(const PointingHeadSettings& settings);
    // HomeSkyScan (the "Home SkyScan" button, SetupFPI); the caller logs the result.
    int HomeSkyScan(bool responseWanted);
    // PointingHead request (op 37): the reply serial := the request's serial, then
    // MovePH(P+0, P+8, manual 0).
    void onPointingHeadRequest(const CMessage& request);
    // The "Move pointing head" button: no reply when the move ends.
    void moveManual(double azimuth, double zenith);

    SkyScanLink& link() { return link_; }
    SkyScanHead& head() { return head_; }
    PointingState& state() { return state_; }
    PointingMotion& motion() { return motion_; }

private:
    SkyScanHeadSettings headSettings() const;

    PointingHeadSettings settings_;
    // The link's settings as the window's button last chose them.
    std::optional<SkyScanLinkSettings> chosenLink_;
    SkyScanLink link_;
    SkyScanHead head_;
    PointingState state_;
    PointingMotion motion_;
};

}  // namespace talvane
