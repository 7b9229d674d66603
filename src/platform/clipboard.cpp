/*
 * Keeps plain text in memory under a mutex; while busy is set, setText refuses and the text stays
 * unchanged.
 */
#include "platform/clipboard.h"

namespace talvane {

bool MemoryClipboard::setText(const std::string& bytes) {
    std::lock_guard lock(mutex_);
    if (busy) return false;
    text_ = bytes;
    return true;
}

std::string MemoryClipboard::text() const {
    std::lock_guard lock(mutex_);
    return text_;
}

}  // namespace talvane
