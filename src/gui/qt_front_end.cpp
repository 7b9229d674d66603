#include "gui/qt_front_end.h"

#include <QApplication>

#include "app/talvane_dlg.h"
#include "gui/axis_data_edit_dlg.h"
#include "gui/main_window.h"
#include "gui/manual_panel_wiring.h"
#include "gui/qt_clipboard.h"
#include "gui/qt_prompt.h"
#include "gui/qt_window_thread.h"

namespace talvane {

namespace {

class QtFrontEnd : public FrontEnd {
public:
    QtFrontEnd(int& argc, char** argv) {
        if (!QApplication::instance()) ownApp_ = std::make_unique<QApplication>(argc, argv);
        // The window's own loop decides when the program ends, not the last window closing
        // (a start-up prompt may be the only window for a while).
        QApplication::setQuitOnLastWindowClosed(false);
    }

    OperatorPrompt& prompt() override { return prompt_; }
    Clipboard& clipboard() override { return clipboard_; }

    int runMainWindow(const AppObjects& objects) override {
        StationLog& log = objects.log;
        QtWindowThread window;
        MainWindow view(log);
        CTalvaneDlg dlg({window, view, prompt_, log, objects.area, objects.backends, objects.preciseTimer,
                         objects.startupDelay});
        QObject::connect(&view, &MainWindow::okRequested, &view, [&dlg] { dlg.OnOK(); });
        QObject::connect(&view, &MainWindow::cancelRequested, &view, [&dlg] { dlg.OnCancel(); });
        wireMainWindow(view, dlg);
        QObject::connect(&view, &MainWindow::axisDataEditRequested, &view, [&dlg, &view, &window, this] {
            runAxisDataEditDlg(&view, dlg.pointing().link(), prompt_, window.clock());
        });
        log.setObserver(view.logObserver());
        prompt_.setOwner(&view);

        dlg.OnInitDialog();
        // As a dialog appears only after its initialisation; a fatal start-up never shows it.
        if (!window.quitRequested()) view.show();
        const int result = window.run();

        log.setObserver(nullptr);
        prompt_.setOwner(nullptr);
        view.hide();
        return result;
    }

private:
    std::unique_ptr<QApplication> ownApp_;  // first member: outlives the rest
    QtPrompt prompt_;
    QtClipboard clipboard_;
};

}  // namespace

std::unique_ptr<FrontEnd> makeQtFrontEnd(int& argc, char** argv) {
    return std::make_unique<QtFrontEnd>(argc, argv);
}

}  // namespace talvane
