/*
 * Gives this process's Linux pid from getpid(), cast to int.
 */
#include "platform/process_id.h"

#include <unistd.h>

namespace talvane {

int currentProcessId() { return static_cast<int>(::getpid()); }

}  // namespace talvane
