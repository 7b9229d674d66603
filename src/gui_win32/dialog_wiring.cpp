#include "gui_win32/dialog_wiring.h"

#include <utility>

#include "app/manual_controls.h"
#include "app/talvane_dlg.h"
#include "commands/shutters_relays.h"
#include "gui_win32/main_dialog.h"
#include "gui_win32/resource.h"

// Windows headers last: their macros would clash with names of the core's headers.
#include "gui_win32/busy_cursor.h"

namespace talvane {

namespace {

// Handlers that may hold the window for seconds show the wait cursor meanwhile.
std::function<void()> blocking(std::function<void()> handler) {
    return [handler = std::move(handler)] {
        BusyCursor busy;
        handler();
    };
}

}  // namespace

void wireMainDialog(MainDialog& dialog, CTalvaneDlg& dlg, std::function<void()> editAxisData) {
    dialog.onOk = [&dlg] { dlg.OnOK(); };
    dialog.onCancel = [&dlg] { dlg.OnCancel(); };
    // The operator's choice only: filling the list at start-up selects nothing.
    dialog.onReferenceSelected = [&dlg](int body) { dlg.OnReferenceSelected(body); };
    dialog.onShutterRelayRow = [&dlg](int row) {
        BusyCursor busy;  // waits up to 5 s for the device's new state
        if (dlg.station().shutters()) dlg.station().shutters()->ToggleFromList(row);
    };

    ManualControls& manual = dlg.station().manual();
    dialog.onClick(ctl::kSendPulse, [&manual] { manual.OnSendPulse(); });
    // The level buttons act when the operator picks one, not when the values are shown.
    dialog.onClick(ctl::kLevelLo, [&manual] { manual.OnLevel(0); });
    dialog.onClick(ctl::kLevelHi, [&manual] { manual.OnLevel(1); });
    dialog.onClick(ctl::kStartPulseTrain, [&manual] { manual.OnStartPulseTrain(); });
    dialog.onClick(ctl::kSampleVoltage, [&manual] { manual.OnSampleVoltage(); });
    dialog.onClick(ctl::kReadDigitalInputs, [&manual] { manual.OnReadDigitalInputs(); });
    dialog.onClick(ctl::kFilter, [&manual] { manual.OnFilter(); });
    dialog.onClick(ctl::kCopyLog, [&manual] { manual.OnCopyLog(); });
    dialog.onClick(ctl::kTestLog, [&manual] { manual.OnTestLog(); });
    dialog.onClick(ctl::kCopyReference, [&manual] { manual.OnCopyReference(); });
    dialog.onClick(ctl::kMovePointingHead, blocking([&manual] { manual.OnMovePointingHead(); }));
    dialog.onClick(ctl::kInitSkyScan, blocking([&manual] { manual.OnInitSkyScan(); }));
    dialog.onClick(ctl::kHomeSkyScan, blocking([&manual] { manual.OnHomeSkyScan(); }));
    dialog.onClick(IDC_EDIT_AXIS_DATA, std::move(editAxisData));
    // A step moves the head. The spin's change goes to the handler as it comes: its upper
    // arrow asks for -1 (the default range has its maximum at the bottom), a step up.
    dialog.onStep = [&manual](int id, int delta) {
        BusyCursor busy;
        manual.OnStep(id, delta);
    };
    // Every change of the text, the program's own included: the handler ignores the ones it
    // makes while showing the wheel's state.
    dialog.onTextChange(ctl::kWheelRequested, blocking([&manual] { manual.OnColourWheelRequest(); }));
}

}  // namespace talvane
