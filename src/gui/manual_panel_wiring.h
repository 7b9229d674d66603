#pragma once
// Connects the main window's controls to the handlers of the window's logic: walks the
// shared control table (app/control_table.h) and connects each id's widget signal to its entry.

#include <functional>
#include <vector>

#include "app/control_table.h"

namespace talvane {

class CTalvaneDlg;
class MainWindow;
class ManualControls;

// Each entry of `table` to its control's signal: OK and Cancel to the window's requests (the
// buttons, Escape, the close box), "Edit axis data" to its request, the reference list to the
// operator's choice, the shutter and relay list to its double-click.
void connectControls(MainWindow& window, const std::vector<ControlAction>& table);
// The manual controls' buttons, arrows and the colour-wheel field.
void wireManualControls(MainWindow& window, ManualControls& manual);
// Everything the operator can do in the window (MainWindowControlTable).
void wireMainWindow(MainWindow& window, CTalvaneDlg& dlg, std::function<void()> editAxisData = {});

}  // namespace talvane
