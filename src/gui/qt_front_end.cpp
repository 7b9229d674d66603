#include "gui/qt_front_end.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QSocketNotifier>

#include <optional>
#include <utility>
#include <vector>

#include "app/headless_front_end.h"

#include "app/control_table.h"
#include "app/talvane_dlg.h"
#include "app/window_shell.h"
#include "gui/axis_data_edit_dlg.h"
#include "gui/main_window.h"
#include "gui/manual_panel_wiring.h"
#include "gui/qt_clipboard.h"
#include "gui/qt_prompt.h"
#include "gui/qt_window_thread.h"
#include "platform/termination_signals.h"

namespace talvane {

namespace {

// Once Talvane is closing, a box or dialog (each with a loop of its own) would hold the close
// until someone answers it: each closes as Escape would, those shown later as they appear.
class DialogCloser : public QObject {
public:
    // The main window is the one dialog kept.
    void keep(const QWidget* window) { keep_ = window; }

    void start() {
        QCoreApplication::instance()->installEventFilter(this);
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<QDialog*>(w); d && d != keep_ && d->isVisible()) d->reject();
    }

protected:
    // Queued: a dialog rejected within its own show() would leave its exec() waiting.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show)
            if (auto* d = qobject_cast<QDialog*>(watched); d && d != keep_ && d->isWindow())
                QMetaObject::invokeMethod(d, [d] { d->reject(); }, Qt::QueuedConnection);
        return false;
    }

private:
    const QWidget* keep_ = nullptr;
};

class QtFrontEnd : public FrontEnd {
public:
    QtFrontEnd(int& argc, char** argv) {
        // Before QApplication starts its threads, so that they all leave SIGTERM, SIGINT and
        // SIGHUP to the GUI thread's watch.
        BlockTerminationSignals();
        if (!QApplication::instance()) ownApp_ = std::make_unique<QApplication>(argc, argv);
        // The window's own loop decides when the program ends, not the last window closing
        // (a start-up prompt may be the only window for a while).
        QApplication::setQuitOnLastWindowClosed(false);
        // No handler runs in signal context: the GUI thread sees the request as a readable
        // descriptor, in whichever loop it is (a message box's too), and takes it there.
        if (signals_.descriptor() >= 0) {
            notifier_ = std::make_unique<QSocketNotifier>(signals_.descriptor(), QSocketNotifier::Read);
            QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(),
                             [this] { onTerminationSignal(); });
        }
    }

    OperatorPrompt& prompt() override { return prompt_; }
    Clipboard& clipboard() override { return clipboard_; }
    // As headless: a stop during the delay ends Talvane there (the GUI thread runs no loop
    // yet, so the request is waited for directly).
    bool waitStartupDelay(std::chrono::milliseconds delay) override {
        return HeadlessFrontEnd(false).waitStartupDelay(delay);
    }

    int runMainWindow(const AppObjects& objects) override {
        QtWindowThread window;
        MainWindow view(objects.log);
        Shell shell(*this, window, view);
        return RunWindowShell(objects, window, view, prompt_, shell);
    }

private:
    struct Running {
        CTalvaneDlg& dlg;
        QtWindowThread& window;
    };

    // The Qt window's parts of the run: its signals, the boxes closed once closing, the
    // termination request taken once the start-up is through.
    class Shell : public WindowLoopShell<QtWindowThread, MainWindow> {
    public:
        Shell(QtFrontEnd& frontEnd, QtWindowThread& window, MainWindow& view)
            : WindowLoopShell(window, view), frontEnd_(frontEnd) {}

        void attach(CTalvaneDlg& dlg) override {
            std::vector<ControlAction> table = MainWindowControlTable(dlg, [this, &dlg] {
                runAxisDataEditDlg(&view_, dlg.station().pointing().link(), frontEnd_.prompt_, window_.clock());
            });
            // Once closing, a button pressed before the loop has unwound would end or write the
            // log a second time.
            for (ControlAction& action : table)
                if (action.id == ctl::kOk || action.id == ctl::kCancel)
                    action.handler = [this, handler = std::move(action.handler)](int argument) {
                        if (!window_.quitRequested()) handler(argument);
                    };
            connectControls(view_, table);
            frontEnd_.prompt_.setOwner(&view_);
            frontEnd_.closer_.keep(&view_);
        }

        void started(CTalvaneDlg& dlg) override {
            frontEnd_.running_.emplace(Running{dlg, window_});
            // A request that came before or during start-up closes now that the log has begun,
            // as it would from the loop.
            if (frontEnd_.request_) frontEnd_.close();
        }

        void detach() override {
            frontEnd_.running_.reset();
            frontEnd_.closer_.keep(nullptr);
            frontEnd_.prompt_.setOwner(nullptr);
            view_.hide();
        }

    private:
        QtFrontEnd& frontEnd_;
    };

    // SIGTERM ends as OK does, SIGINT and SIGHUP close as Cancel does; the first request
    // decides, and one that comes after OK or Cancel changes nothing. Before the window's
    // start-up is through, its boxes are answered (as headless answers them at once) and the
    // close waits for its end.
    void onTerminationSignal() {
        const auto signal = WaitTerminationSignal(std::chrono::nanoseconds::zero());
        if (!signal || request_) return;
        request_ = signal->request;
        closer_.start();
        if (running_) close();
    }

    void close() {
        if (running_->window.quitRequested()) return;  // OK, Cancel or a fatal start-up came first
        if (*request_ == TerminationRequest::End)
            running_->dlg.OnOK();
        else
            running_->dlg.OnCancel();
    }

    std::unique_ptr<QApplication> ownApp_;  // first member: outlives the rest
    QtPrompt prompt_;
    QtClipboard clipboard_;
    TerminationSignalWatch signals_;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::optional<TerminationRequest> request_;
    DialogCloser closer_;
    std::optional<Running> running_;  // from the end of the window's start-up to the end of its loop
};

}  // namespace

std::unique_ptr<FrontEnd> makeQtFrontEnd(int& argc, char** argv) {
    return std::make_unique<QtFrontEnd>(argc, argv);
}

}  // namespace talvane
