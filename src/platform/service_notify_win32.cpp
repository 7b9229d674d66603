#include "platform/service_notify.h"

// Windows has no systemd; a Windows service would be told through its own control handler.
namespace talvane {

bool NotifyServiceReady() { return false; }
std::optional<std::chrono::microseconds> ServiceWatchdogTimeout() { return std::nullopt; }
void NotifyServiceWatchdog() {}

}  // namespace talvane
