#include "app/headless_front_end.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <thread>

#include "app/talvane_dlg.h"
#include "platform/window_view.h"
#include "platform/system_window_thread.h"
#include "platform/termination_signals.h"

namespace talvane {

void HeadlessFrontEnd::blockTerminationSignals() { BlockTerminationSignals(); }

// Standard output closed under us (`talvane --headless | head`) ends the echo, not the log:
// SIGPIPE is ignored (main), and the first EPIPE stops further echoes. Other errors (a full
// disk) are tried again with the next line.
void HeadlessFrontEnd::echoLine(const LogItem& item) {
    if (!echoing_) return;
    const LocalTime t = toUtcTime(std::chrono::system_clock::time_point{std::chrono::seconds{item.time}});
    errno = 0;
    std::printf("%02d:%02d:%02d %s\n", t.hour, t.minute, t.second, item.text.c_str());
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return;
    if (errno == EPIPE) echoing_ = false;
    std::clearerr(stdout);
}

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
    if (echoLog_) log.setLineSink([this](const LogItem& item) { echoLine(item); });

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
    for (const BackendStatus& s : dlg.backendSummary()) std::fprintf(stderr, "talvane: %s\n", s.line().c_str());
    const int result = window.run();
    stop = true;
    signalWaiter.join();
    log.setLineSink(nullptr);
    return result;
}

}  // namespace talvane
