#pragma once
// Connects the main window's controls to the handlers of the window's logic.

namespace talvane {

class CTalvaneDlg;
class MainWindow;
class ManualControls;

// The manual controls' buttons, arrows and the colour-wheel field.
void wireManualControls(MainWindow& window, ManualControls& manual);
// Everything the operator can do in the window besides OK and Cancel: the manual controls,
// the reference list and the shutter and relay list. "Edit axis data" is connected by the front end, which
// holds the prompt its dialog needs.
void wireMainWindow(MainWindow& window, CTalvaneDlg& dlg);

}  // namespace talvane
