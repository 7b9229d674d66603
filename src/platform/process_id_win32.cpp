/*
 * Gives this process's Windows id from GetCurrentProcessId(), cast to int.
 */
#include "platform/process_id.h"

#include <windows.h>

namespace talvane {

int currentProcessId() { return static_cast<int>(::GetCurrentProcessId()); }

}  // namespace talvane
