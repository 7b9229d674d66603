/*
 * Tells systemd of readiness and sends watchdog pings through libsystemd; a build without it sends
 * nothing and reports no watchdog.
 */
#include "platform/service_notify.h"

#include <cstdint>
#include <cstdlib>

#ifdef TALVANE_HAVE_LIBSYSTEMD
#include <systemd/sd-daemon.h>
#endif

namespace talvane {

#ifdef TALVANE_HAVE_LIBSYSTEMD

// True only when a notification was actually sent.
bool NotifyServiceReady() { return sd_notify(0, "READY=1") > 0; }

std::optional<std::chrono::microseconds> ServiceWatchdogTimeout() {
    // Pings would go nowhere: WATCHDOG_USEC alone is a leftover, not a service manager.
    const char* socket = std::getenv("NOTIFY_SOCKET");
    if (socket == nullptr || *socket == '\0') return std::nullopt;
    std::uint64_t usec = 0;
    // A disabled watchdog or a zero period gives nullopt, so no pings are due.
    if (sd_watchdog_enabled(0, &usec) <= 0 || usec == 0) return std::nullopt;
    return std::chrono::microseconds{usec};
}

void NotifyServiceWatchdog() { sd_notify(0, "WATCHDOG=1"); }

#else

bool NotifyServiceReady() { return false; }
std::optional<std::chrono::microseconds> ServiceWatchdogTimeout() { return std::nullopt; }
void NotifyServiceWatchdog() {}

#endif

}  // namespace talvane
