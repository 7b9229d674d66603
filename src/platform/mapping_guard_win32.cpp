#include "platform/mapping_guard.h"

#include <utility>

namespace talvane {

// A view of a file mapping cannot be cut short while it is mapped: nothing to watch.

MappingGuard::MappingGuard(MappingGuard&& other) noexcept : slot_(std::exchange(other.slot_, -1)) {}

MappingGuard& MappingGuard::operator=(MappingGuard&& other) noexcept {
    if (this != &other) slot_ = std::exchange(other.slot_, -1);
    return *this;
}

bool MappingGuard::watch(void*, std::size_t, bool) { return false; }
void MappingGuard::release() noexcept { slot_ = -1; }
bool MappingGuard::cut() const { return false; }
void MappingGuard::clearCut() {}
void MappingGuard::markCut() {}
bool MappingGuard::probe() const { return true; }
std::uint64_t MappingGuard::faultsTaken() { return 0; }

}  // namespace talvane
