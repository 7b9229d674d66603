#include "app/headless_front_end.h"

#include <atomic>
#include <cstdio>
#include <memory>
#include <thread>

#include "app/talvane_dlg.h"
#include "log/log_echo.h"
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

int HeadlessFrontEnd::runMainWindow(const AppObjects& objects) {
    const std::unique_ptr<RunnableWindowThread> windowThread = MakeSystemWindowThread();
    RunnableWindowThread& window = *windowThread;
    HeadlessView view;
    StationLog& log = objects.log;
    CTalvaneDlg dlg({window, view, prompt_, log, objects.area, objects.backends, objects.preciseTimer,
                     objects.startupDelay});
    // Standard output may be a pipe that nobody reads for a while, or one closed under us
    // (`talvane --headless | head`; SIGPIPE is ignored): the echo's own thread waits for the
    // reader, and the log never waits for the echo.
    std::unique_ptr<LogEcho> echo;
    if (echoLog_) {
        echo = std::make_unique<LogEcho>();
        log.setLineSink([&echo = *echo](const LogItem& item) { echo.push(item); });
    }

    // Signals are taken synchronously by one thread and handed to the window thread, so that
    // OK and Cancel run there as they would from a button.
    std::atomic<bool> stop{false};
    std::thread signalWaiter([&] {
        while (!stop.load()) {
            const auto signal = WaitTerminationSignal(std::chrono::milliseconds(100));
            if (!signal) continue;
            if (signal->request == TerminationRequest::End) window.invoke([&dlg] { dlg.OnOK(); });
            if (signal->request == TerminationRequest::Close) window.invoke([&dlg] { dlg.OnCancel(); });
        }
    });

    dlg.OnInitDialog();
    // Without a window the operator sees what is real on the terminal, log echo or not.
    for (const BackendStatus& s : dlg.station().backendSummary()) std::fprintf(stderr, "talvane: %s\n", s.line().c_str());
    const int result = window.run();
    stop = true;
    signalWaiter.join();
    log.setLineSink(nullptr);
    if (echo) echo->finish(LogEcho::kEndLimit);
    return result;
}

}  // namespace talvane
