#pragma once
// Connects the Windows main window's controls to the core's handlers: the manual controls,
// the reference list, the shutter and relay list, OK and Cancel. The same handlers the Qt
// window calls; the blocking ones show the wait cursor meanwhile.

#include <functional>

namespace talvane {

class CTalvaneDlg;
class MainDialog;

// `editAxisData` runs for "Edit axis data" (1055); empty: the button does nothing.
void wireMainDialog(MainDialog& dialog, CTalvaneDlg& dlg, std::function<void()> editAxisData);

}  // namespace talvane
