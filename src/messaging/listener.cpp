#include "messaging/listener.h"

#include "log/station_log.h"
#include "messaging/message_area.h"
#include "platform/window_thread.h"

namespace talvane {

namespace {

// The event is waited for in slices of this length, so that stop() is heard soon without
// setting the shared event (which would leave a false wake-up for the next Talvane).
constexpr std::chrono::milliseconds kStopCheck{100};

}  // namespace

MessageListener::MessageListener(CMessageArea& area, WindowThread& window, StationLog& log)
    : area_(area), window_(window), log_(log) {}

MessageListener::~MessageListener() { stop(); }

void MessageListener::start() {
    if (thread_.joinable()) return;
    stop_ = false;
    count_ = 0;
    thread_ = std::thread([this] { run(); });
}

void MessageListener::stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
}

bool MessageListener::waitForEvent(std::chrono::milliseconds timeout) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + timeout;
    NamedEvent& event = area_.event(ProcessId::Talvane);
    while (!stop_) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left <= std::chrono::milliseconds::zero()) return false;
        const auto slice = std::min(left, kStopCheck);
        if (event.valid()) {
            if (event.wait(slice)) return true;
        } else {
            // No event could be had: keep the health lines at their pace, not in a tight loop.
            std::this_thread::sleep_for(slice);
        }
    }
    return false;
}

void MessageListener::run() {
    while (!stop_) {
        const bool signalled = wait_ ? wait_(timeout_) : waitForEvent(timeout_);
        if (stop_) break;
        if (signalled) {
            window_.send(WM_USER, 0, 0);
            ++count_;
            continue;
        }
        const int minutes = static_cast<int>(timeout_.count() / 60000);
        log_.LogLine("No messages received for %d min. %d sent since last one of these.", minutes, count_.load());
        if (area_.IsAttached()) {
            log_.LogLine("MsgArea H: %s", area_.Status('H', 2).c_str());
            log_.LogLine("MsgArea Q: %s", area_.Status('Q', 2).c_str());
            log_.LogLine("MsgArea S: %s", area_.Status('S', 2).c_str());
        }
        count_ = 0;
    }
}

}  // namespace talvane
