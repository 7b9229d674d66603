#include "gui_win32/win32_front_end.h"

#include <cstdio>
#include <utility>

#include "app/talvane_dlg.h"
#include "app/window_shell.h"
#include "gui_win32/axis_data_edit_dlg_win32.h"
#include "gui_win32/dialog_wiring.h"
#include "gui_win32/main_dialog.h"
#include "gui_win32/win32_prompt.h"
#include "platform/win32_clipboard.h"
#include "platform/win32_window_thread.h"

// Windows headers last: their macros would clash with names of the core's headers.
#include <windows.h>

namespace talvane {

namespace {

class Win32FrontEnd : public FrontEnd {
public:
    explicit Win32FrontEnd(AxisDataEditHook editAxisData) : editAxisData_(std::move(editAxisData)) {
        // Started from Explorer, the console that Windows made for this console program is
        // Talvane's alone, and closing it would end Talvane at once, without its last log
        // lines. The window needs no console, so it is let go. (A console shared with a
        // command prompt stays: its window belongs to the prompt.)
        DWORD processes[2];
        if (GetConsoleProcessList(processes, 2) == 1) FreeConsole();
    }

    OperatorPrompt& prompt() override { return prompt_; }
    Clipboard& clipboard() override { return clipboard_; }

    int runMainWindow(const AppObjects& objects) override {
        // The dialog lives on the window thread, so that the listener's sends, the posts and
        // the timers all run between the operator's commands.
        Win32WindowThread window;
        MainDialog view(objects.log);
        if (view.handle() == nullptr) {
            std::fprintf(stderr, "talvane: the main window could not be made (Windows error %lu)\n",
                         static_cast<unsigned long>(GetLastError()));
            return kDialogFatal;
        }
        Shell shell(*this, window, view);
        return RunWindowShell(objects, window, view, prompt_, shell);
    }

private:
    // The dialog's parts of the run: its notifications, the keyboard messages its loop hands it.
    class Shell : public WindowLoopShell<Win32WindowThread, MainDialog> {
    public:
        Shell(Win32FrontEnd& frontEnd, Win32WindowThread& window, MainDialog& view)
            : WindowLoopShell(window, view), frontEnd_(frontEnd) {}

        void attach(CTalvaneDlg& dlg) override {
            wireMainDialog(view_, dlg, [this, &dlg] {
                const AxisDataEditHook& edit = frontEnd_.editAxisData_;
                (edit ? edit : runAxisDataEditor)(view_.handle(), dlg, frontEnd_.prompt_, window_.clock());
            });
            window_.setDialogWindow(view_.handle());
            frontEnd_.prompt_.setOwner(view_.handle());
        }

        void detach() override {
            frontEnd_.prompt_.setOwner(nullptr);
            window_.setDialogWindow(nullptr);
        }

    private:
        Win32FrontEnd& frontEnd_;
    };

    AxisDataEditHook editAxisData_;
    Win32Prompt prompt_;
    Win32Clipboard clipboard_;
};

}  // namespace

void runAxisDataEditor(void* owner, CTalvaneDlg& dlg, OperatorPrompt& prompt, const Clock& clock) {
    runAxisDataEditDlgWin32(static_cast<HWND>(owner), dlg.station().pointing().link(), prompt, clock);
}

std::unique_ptr<FrontEnd> makeWin32FrontEnd(AxisDataEditHook editAxisData) {
    return std::make_unique<Win32FrontEnd>(std::move(editAxisData));
}

}  // namespace talvane
