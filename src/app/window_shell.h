#pragma once
// The main window's run, one sequence for every front end: the dialog logic over the
// front end's window, the window connected to it, its initialisation, the window shown, its
// loop until it closes, the end. Each front end brings its window and its own parts (the
// toolkit's signals, its loop, the headless echo) as the hooks of a WindowShell.

#include <functional>

namespace talvane {

class CTalvaneDlg;
class OperatorPrompt;
class WindowThread;
class WindowView;
struct AppObjects;

class WindowShell {
public:
    virtual ~WindowShell() = default;

    // Connects the window to the dialog logic before its initialisation: the controls (the
    // control table), the prompt's owner, whatever else the front end needs while it runs.
    virtual void attach(CTalvaneDlg& dlg) = 0;
    // What the station log calls on every change (StationLog::setObserver) while the window
    // runs; empty: the window does not follow the log.
    virtual std::function<void()> logObserver() { return {}; }
    // After the dialog's initialisation, before the window shows.
    virtual void started(CTalvaneDlg& /*dlg*/) {}
    // True once OK, Cancel or a fatal start-up has asked the loop to end.
    virtual bool quitRequested() const { return false; }
    virtual void show() {}
    // The window's loop until it closes; its result (kDialogOk, kDialogCancel, ...).
    virtual int runLoop() = 0;
    // After the loop: undoes attach.
    virtual void detach() {}
};

// The hooks of a window that runs its own loop: `Thread` has run() and quitRequested(), `View`
// has show() and logObserver().
template <class Thread, class View>
class WindowLoopShell : public WindowShell {
public:
    WindowLoopShell(Thread& window, View& view) : window_(window), view_(view) {}

    std::function<void()> logObserver() override { return view_.logObserver(); }
    bool quitRequested() const override { return window_.quitRequested(); }
    void show() override { view_.show(); }
    int runLoop() override { return window_.run(); }

protected:
    Thread& window_;
    View& view_;
};

// Makes CTalvaneDlg over `window` and `view` and runs it through `shell`; returns the loop's result.
int RunWindowShell(const AppObjects& objects, WindowThread& window, WindowView& view, OperatorPrompt& prompt,
                   WindowShell& shell);

}  // namespace talvane
