#pragma once
// The number of this process, as the start-up report and the Identify reply give it.

namespace talvane {

int currentProcessId();

}  // namespace talvane
