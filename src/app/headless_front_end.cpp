#include "app/headless_front_end.h"

#include <atomic>
#include <cstdio>
#include <memory>
#include <thread>

#include "app/talvane_dlg.h"
#include "log/log_echo.h"
#include "app/window_shell.h"
#include "app/window_view.h"
#include "platform/system_window_thread.h"
#include "platform/termination_signals.h"

namespace talvane {

void HeadlessFrontEnd::blockTerminationSignals() { BlockTerminationSignals(); }

bool HeadlessFrontEnd::waitStartupDelay(std::chrono::milliseconds delay) {
    const auto deadline = std::chrono::steady_clock::now() + delay;
    for (;;) {
        const auto left = deadline - std::chrono::steady_clock::now();
        if (left <= std::chrono::nanoseconds::zero()) return true;
        if (const auto signal = WaitTerminationSignal(left)) {
            std::fprintf(stderr, "talvane: %s during start-up; not started\n", signal->name.c_str());
            return false;
        }
    }
}

namespace {

// No window: the log is echoed to standard output, and the termination signals stand in for
// OK and Cancel.
class HeadlessShell : public WindowShell {
public:
    HeadlessShell(RunnableWindowThread& window, StationLog& log, bool echoLog)
        : window_(window), log_(log), echoLog_(echoLog) {}

    void attach(CTalvaneDlg& dlg) override {
        // Standard output may be a pipe that nobody reads for a while, or one closed under us
        // (`talvane --headless | head`; SIGPIPE is ignored): the echo's own thread waits for the
        // reader, and the log never waits for the echo.
        if (echoLog_) {
            echo_ = std::make_unique<LogEcho>();
            log_.setLineSink([&echo = *echo_](const LogItem& item) { echo.push(item); });
        }

        // Signals are taken synchronously by one thread and handed to the window thread, so that
        // OK and Cancel run there as they would from a button.
        signalWaiter_ = std::thread([this, &dlg] {
            RunnableWindowThread& window = window_;
            while (!stop_.load()) {
                const auto signal = WaitTerminationSignal(std::chrono::milliseconds(100));
                if (!signal) continue;
                if (signal->request == TerminationRequest::End) window.invoke([&dlg] { dlg.OnOK(); });
                if (signal->request == TerminationRequest::Close) window.invoke([&dlg] { dlg.OnCancel(); });
            }
        });
    }

    void started(CTalvaneDlg& dlg) override {
        // Without a window the operator sees what is real on the terminal, log echo or not.
        for (const BackendStatus& s : dlg.station().backendSummary())
            std::fprintf(stderr, "talvane: %s\n", s.line().c_str());
    }

    int runLoop() override { return window_.run(); }

    void detach() override {
        stop_ = true;
        signalWaiter_.join();
        log_.setLineSink(nullptr);
        if (echo_) echo_->finish(LogEcho::kEndLimit);
    }

private:
    RunnableWindowThread& window_;
    StationLog& log_;
    bool echoLog_;
    std::unique_ptr<LogEcho> echo_;
    std::atomic<bool> stop_{false};
    std::thread signalWaiter_;
};

}  // namespace

int HeadlessFrontEnd::runMainWindow(const AppObjects& objects) {
    const std::unique_ptr<RunnableWindowThread> windowThread = MakeSystemWindowThread();
    HeadlessView view;
    HeadlessShell shell(*windowThread, objects.log, echoLog_);
    return RunWindowShell(objects, *windowThread, view, prompt_, shell);
}

}  // namespace talvane
