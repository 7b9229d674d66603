#pragma once
// What a service manager (systemd with Type=notify) is told: that start-up has finished, and,
// while the window thread turns, that it is alive. Without a service manager, or without
// libsystemd at build time (and on Windows), nothing is sent.

#include <chrono>
#include <optional>

namespace talvane {

// READY=1: the program now serves requests. False when nothing was sent.
bool NotifyServiceReady();

// The service manager's watchdog time-out for this process, when it wants pings.
std::optional<std::chrono::microseconds> ServiceWatchdogTimeout();

// WATCHDOG=1: still alive.
void NotifyServiceWatchdog();

}  // namespace talvane
