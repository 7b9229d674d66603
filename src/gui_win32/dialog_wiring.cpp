#include "gui_win32/dialog_wiring.h"

#include <map>
#include <memory>
#include <utility>

#include "app/control_table.h"
#include "app/talvane_dlg.h"
#include "gui_win32/main_dialog.h"

// Windows headers last: their macros would clash with names of the core's headers.
#include "gui_win32/busy_cursor.h"

namespace talvane {

void wireMainDialog(MainDialog& dialog, CTalvaneDlg& dlg, std::function<void()> editAxisData) {
    // The dialog hands every step arrow's change to one callback, with the arrow's id.
    auto steps = std::make_shared<std::map<int, std::function<void(int)>>>();
    for (const ControlAction& action : MainWindowControlTable(dlg, std::move(editAxisData))) {
        std::function<void(int)> run = action.bound<BusyCursor>();
        switch (action.event) {
            case ControlEvent::Click:
                if (action.id == ctl::kOk)
                    dialog.onOk = [run] { run(0); };
                else if (action.id == ctl::kCancel)
                    dialog.onCancel = [run] { run(0); };
                else
                    dialog.onClick(action.id, [run] { run(0); });
                break;
            // The spin's change goes to the handler as it comes.
            case ControlEvent::Step: (*steps)[action.id] = std::move(run); break;
            case ControlEvent::TextChange: dialog.onTextChange(action.id, [run] { run(0); }); break;
            case ControlEvent::Select: dialog.onReferenceSelected = std::move(run); break;
            case ControlEvent::Activate: dialog.onShutterRelayRow = std::move(run); break;
        }
    }
    dialog.onStep = [steps](int id, int delta) {
        if (const auto it = steps->find(id); it != steps->end()) it->second(delta);
    };
}

}  // namespace talvane
