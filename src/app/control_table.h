#pragma once
// Which control of the main window calls which handler of the window's logic, once for every
// toolkit: the Qt window and the Windows dialog walk the same table and only connect their
// widget's signal or notification for an id to its entry.

#include <functional>
#include <vector>

namespace talvane {

class CTalvaneDlg;
class ManualControls;

namespace ctl {
constexpr int kEditAxisData = 1055;
}  // namespace ctl

// What the operator does to a control.
enum class ControlEvent {
    Click,  // a push button, radio button or check box pressed; OK and Cancel too
    Step,  // a step arrow (1043-1048); the argument is the spin's change: -1 for its upper arrow
    TextChange,  // any change of an edit field's text, the program's own included
    Select,  // the operator's choice in the reference list; the argument is the entry's body number
    Activate,  // a double-click on a report list; the argument is the row, or -1 when it hit no row
};

struct ControlAction {
    int id = 0;
    ControlEvent event = ControlEvent::Click;
    // The handler may hold the window for seconds: the wait cursor shows meanwhile.
    bool blocking = false;
    std::function<void(int argument)> handler;  // the argument is 0 for Click and TextChange

    // The handler as the toolkit calls it, under its wait cursor (`Cursor`, held for the
    // call) when it blocks.
    template <class Cursor>
    std::function<void(int)> bound() const {
        if (!blocking) return handler;
        return [handler = handler](int argument) {
            Cursor busy;
            handler(argument);
        };
    }
};

// The manual controls' buttons, arrows and the colour-wheel field.
std::vector<ControlAction> ManualControlTable(ManualControls& manual);

// Everything the operator can do in the window: OK and Cancel, the reference list, the shutter
// and relay list, "Edit axis data" (`editAxisData`; empty: the button does nothing) and the
// manual controls.
std::vector<ControlAction> MainWindowControlTable(CTalvaneDlg& dlg, std::function<void()> editAxisData);

}  // namespace talvane
