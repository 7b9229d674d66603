#include "app/control_table.h"

#include <utility>

#include "app/manual_controls.h"
#include "app/talvane_dlg.h"
#include "app/window_view.h"
#include "commands/shutters_relays.h"

namespace talvane {

namespace {

ControlAction click(int id, std::function<void()> handler, bool blocking = false) {
    return {id, ControlEvent::Click, blocking, [handler = std::move(handler)](int) { handler(); }};
}

}  // namespace

std::vector<ControlAction> ManualControlTable(ManualControls& manual) {
    std::vector<ControlAction> table = {
        click(ctl::kSendPulse, [&manual] { manual.OnSendPulse(); }),
        // The level buttons act when the operator picks one, not when the values are shown.
        click(ctl::kLevelLo, [&manual] { manual.OnLevel(0); }),
        click(ctl::kLevelHi, [&manual] { manual.OnLevel(1); }),
        click(ctl::kStartPulseTrain, [&manual] { manual.OnStartPulseTrain(); }),
        click(ctl::kSampleVoltage, [&manual] { manual.OnSampleVoltage(); }),
        click(ctl::kReadDigitalInputs, [&manual] { manual.OnReadDigitalInputs(); }),
        click(ctl::kFilter, [&manual] { manual.OnFilter(); }),
        click(ctl::kCopyLog, [&manual] { manual.OnCopyLog(); }),
        click(ctl::kTestLog, [&manual] { manual.OnTestLog(); }),
        click(ctl::kCopyReference, [&manual] { manual.OnCopyReference(); }),
        click(ctl::kMovePointingHead, [&manual] { manual.OnMovePointingHead(); }, true),
        click(ctl::kInitSkyScan, [&manual] { manual.OnInitSkyScan(); }, true),
        click(ctl::kHomeSkyScan, [&manual] { manual.OnHomeSkyScan(); }, true),
    };
    // A step moves the head. The handler counts a negative change as a step up in angle, and
    // the upper arrow asks for -1, as the up-down control of a default range (maximum at the
    // bottom) does, so that UP raises the angle and DOWN lowers it.
    for (int id : {ctl::kAzCoarse, ctl::kAzMedium, ctl::kAzFine, ctl::kZeCoarse, ctl::kZeMedium, ctl::kZeFine})
        table.push_back({id, ControlEvent::Step, true, [&manual, id](int delta) { manual.OnStep(id, delta); }});
    // Every change of the text, the program's own included: the handler ignores the ones it
    // makes while showing the wheel's state.
    table.push_back(
        {ctl::kWheelRequested, ControlEvent::TextChange, true, [&manual](int) { manual.OnColourWheelRequest(); }});
    return table;
}

std::vector<ControlAction> MainWindowControlTable(CTalvaneDlg& dlg, std::function<void()> editAxisData) {
    std::vector<ControlAction> table = {
        click(ctl::kOk, [&dlg] { dlg.OnOK(); }),
        click(ctl::kCancel, [&dlg] { dlg.OnCancel(); }),
        // The operator's choice only: filling the list at start-up selects nothing.
        {ctl::kReferenceList, ControlEvent::Select, false, [&dlg](int body) { dlg.OnReferenceSelected(body); }},
        // Waits up to 5 s for the device's new state.
        {ctl::kShutterRelayList, ControlEvent::Activate, true,
         [&dlg](int row) {
             if (dlg.station().shutters()) dlg.station().shutters()->ToggleFromList(row);
         }},
    };
    if (editAxisData) table.push_back(click(ctl::kEditAxisData, std::move(editAxisData)));
    for (ControlAction& action : ManualControlTable(dlg.station().manual())) table.push_back(std::move(action));
    return table;
}

}  // namespace talvane
