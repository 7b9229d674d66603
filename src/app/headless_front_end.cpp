#include "app/headless_front_end.h"

#include <signal.h>

#include <atomic>
#include <cstdio>
#include <thread>

#include "app/talvane_dlg.h"
#include "app/window_view.h"
#include "platform/headless_window_thread.h"

namespace talvane {

namespace {

sigset_t terminationSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    return set;
}

void echoLine(const LogItem& item) {
    const LocalTime t = toUtcTime(std::chrono::system_clock::time_point{std::chrono::seconds{item.time}});
    std::printf("%02d:%02d:%02d %s\n", t.hour, t.minute, t.second, item.text.c_str());
    std::fflush(stdout);
}

}  // namespace

void HeadlessFrontEnd::blockTerminationSignals() {
    const sigset_t set = terminationSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

int HeadlessFrontEnd::runMainWindow(const AppObjects& objects) {
    HeadlessWindowThread window;
    HeadlessView view;
    StationLog& log = objects.log;
    CTalvaneDlg dlg({window, view, prompt_, log, objects.area, objects.backends, objects.preciseTimer,
                     objects.startupDelay});
    if (echoLog_) log.setLineSink(echoLine);

    // Signals are taken synchronously by one thread and handed to the window thread, so that
    // OK and Cancel run there as they would from a button.
    std::atomic<bool> stop{false};
    std::thread signalWaiter([&] {
        const sigset_t set = terminationSignals();
        const timespec poll{0, 100 * 1000 * 1000};
        while (!stop.load()) {
            const int sig = sigtimedwait(&set, nullptr, &poll);
            if (sig == SIGTERM) window.invoke([&dlg] { dlg.OnOK(); });
            if (sig == SIGINT) window.invoke([&dlg] { dlg.OnCancel(); });
        }
    });

    dlg.OnInitDialog();
    const int result = window.run();
    stop = true;
    signalWaiter.join();
    log.setLineSink(nullptr);
    return result;
}

}  // namespace talvane
