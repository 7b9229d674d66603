/*
 * Keeps a simulated head's outgoing bytes in two queues. One is a FIFO line where each entry waits
 * for its due time and for everything ahead of it. The other is a time-sorted map of later events,
 * which move to the line's tail when their time comes. SkyScanSimLine sits on top: it drops
 * echoes, replies and raw bytes while the head is silent, adds the slow-echo delay and turns reply
 * text into noise when garbage is on.
 */
#include "sim/skyscan_sim_output.h"

#include <algorithm>

namespace talvane {

void SkyScanSimOutput::send(std::string bytes, std::int64_t due) {
    // Empty bytes are ignored, so no entry stands in the line sending nothing.
    if (bytes.empty()) return;
    line_.push_back({due, std::move(bytes)});
}

void SkyScanSimOutput::at(std::int64_t due, std::string bytes) {
    if (bytes.empty()) return;
    later_.emplace(due, std::move(bytes));
}

std::string SkyScanSimOutput::takeDue(std::int64_t now) {
    // Due events move to the line's tail in time order (the multimap keeps equal times in
    // insertion order), so they still wait for bytes held ahead of them.
    while (!later_.empty() && later_.begin()->first <= now) {
        line_.push_back({later_.begin()->first, std::move(later_.begin()->second)});
        later_.erase(later_.begin());
    }
    std::string out;
    // Stops at the first entry not yet due even if later ones are due: an echo due at 500 followed
    // by a reply due at 100 both leave at 500.
    while (!line_.empty() && line_.front().due <= now) {
        out += line_.front().bytes;
        line_.pop_front();
    }
    return out;
}

std::optional<std::int64_t> SkyScanSimOutput::nextDue() const {
    std::optional<std::int64_t> next;
    if (!line_.empty()) next = line_.front().due;
    // Only the line's front counts, since nothing behind it can leave earlier.
    if (!later_.empty()) next = next ? std::min(*next, later_.begin()->first) : later_.begin()->first;
    return next;
}

void SkyScanSimOutput::clear() {
    line_.clear();
    later_.clear();
}

namespace {
// Line noise: control bytes, high bytes, a NUL and letters, never a digit or a CR.
constexpr unsigned char kNoise[] = {0x15, 'x', 0xFE, '#', 0x00, '?', 0x1B, 'q', 0x7F, 'K'};
}  // namespace

std::string SkyScanSimLine::shaped(std::string text) const {
    if (faults_.garbage)
        for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>(kNoise[i % sizeof kNoise]);
    return text;
}

void SkyScanSimLine::echo(char byte, std::int64_t now) {
    if (faults_.silent) return;
    // A negative slow-echo value counts as zero.
    output_.send(std::string(1, byte), now + std::max(faults_.slowEchoMs, 0));
}

void SkyScanSimLine::reply(std::string text, std::int64_t now, std::int64_t delayMs, bool slowToo) {
    if (faults_.silent) return;
    const std::int64_t slow = slowToo ? std::max(faults_.slowEchoMs, 0) : 0;
    output_.send(shaped(std::move(text)), now + delayMs + slow);
}

void SkyScanSimLine::replyAt(std::int64_t due, std::string text) { output_.at(due, shaped(std::move(text))); }

void SkyScanSimLine::raw(std::string bytes, std::int64_t now) {
    if (faults_.silent) return;
    output_.send(std::move(bytes), now);
}

}  // namespace talvane
