/*
 * Builds the dialog logic over the front end's window and drives it through the shell's hooks in a
 * fixed order: attach, log observer, initialisation, started, show unless a quit was already asked
 * for, loop, then teardown.
 */
#include "app/window_shell.h"

#include "app/talvane_app.h"
#include "app/talvane_dlg.h"

namespace talvane {

int RunWindowShell(const AppObjects& objects, WindowThread& window, WindowView& view, OperatorPrompt& prompt,
                   WindowShell& shell) {
    StationLog& log = objects.log;
    CTalvaneDlg dlg({window, view, prompt, log, objects.area, objects.backends, objects.preciseTimer,
                     objects.startupDelay});
    shell.attach(dlg);
    const std::function<void()> observer = shell.logObserver();
    if (observer) log.setObserver(observer);

    dlg.OnInitDialog();
    shell.started(dlg);
    // As a dialog appears only after its initialisation; a fatal start-up never shows it.
    if (!shell.quitRequested()) shell.show();
    const int result = shell.runLoop();

    // Removed only when it was set, and before detach undoes what attach connected.
    if (observer) log.setObserver(nullptr);
    shell.detach();
    return result;
}

}  // namespace talvane
