#pragma once
// The Windows window of talvane.exe: dialog 102 over CTalvaneDlg on the window thread, message
// boxes, the system clipboard. main.cpp picks it unless --headless is given. Ctrl+C, Ctrl+Break
// and closing its console close it as Cancel does, as headless (open boxes as Escape would).

#include <functional>
#include <memory>

#include "app/talvane_app.h"

namespace talvane {

class CTalvaneDlg;
class Clock;
class OperatorPrompt;

// Runs the SkyScan axis data editor (dialog 130) modally over `owner` (an HWND).
using AxisDataEditHook =
    std::function<void(void* owner, CTalvaneDlg& dlg, OperatorPrompt& prompt, const Clock& clock)>;

// What "Edit axis data" (1055) opens: the axis data editor, dialog 130, modally over `owner`
// (an HWND), on the pointing head's link.
void runAxisDataEditor(void* owner, CTalvaneDlg& dlg, OperatorPrompt& prompt, const Clock& clock);

// `editAxisData` is what "Edit axis data" (1055) runs; empty: runAxisDataEditor.
std::unique_ptr<FrontEnd> makeWin32FrontEnd(AxisDataEditHook editAxisData = {});

}  // namespace talvane
