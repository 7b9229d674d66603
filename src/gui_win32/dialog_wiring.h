#pragma once
// Connects the Windows main window's controls to the core's handlers: walks the shared control
// table (app/control_table.h) and sets each id's notification on the dialog to its entry. The
// same handlers the Qt window calls; the blocking ones show the wait cursor meanwhile.

#include <functional>

namespace talvane {

class CTalvaneDlg;
class MainDialog;

// `editAxisData` runs for "Edit axis data" (1055); empty: the button does nothing.
void wireMainDialog(MainDialog& dialog, CTalvaneDlg& dlg, std::function<void()> editAxisData);

}  // namespace talvane
