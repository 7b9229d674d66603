#include "log/station_log.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <utility>

#include "platform/clipboard.h"
#include "platform/precise_timer.h"
#include "platform/shared_memory.h"

namespace talvane {

namespace {

// The "HH:MM:SS " (UTC) in front of a line. Lines of one second share it, so that a flush of
// a full list converts and formats each second once rather than every line's stamp.
class LineStamp {
public:
    std::string_view of(std::uint32_t time) {
        if (length_ == 0 || time != time_) {
            const LocalTime t = toUtcTime(std::chrono::system_clock::time_point{std::chrono::seconds{time}});
            length_ = static_cast<std::size_t>(
                std::snprintf(text_, sizeof text_, "%02d:%02d:%02d ", t.hour, t.minute, t.second));
            time_ = time;
        }
        return {text_, length_};
    }

private:
    char text_[32] = {};
    std::size_t length_ = 0;
    std::uint32_t time_ = 0;
};

// Appends line `index` as the list, the file and the clipboard show it: the flush marker
// that opens a list becomes its date heading, every other line gets its time.
void appendRendered(std::string& out, const std::vector<LogItem>& items, std::size_t index, LineStamp& stamp) {
    const LogItem& item = items[index];
    if (index == 0 && (item.text == StationLog::kMarkerWritten || item.text == StationLog::kMarkerNotWritten)) {
        const LocalTime t = toUtcTime(std::chrono::system_clock::time_point{std::chrono::seconds{item.time}});
        char buf[64];
        std::snprintf(buf, sizeof buf, "[UTC %d-%d-%d  %02d:%02d:%02d]", t.year, t.month, t.day, t.hour, t.minute,
                      t.second);
        out += buf;
        return;
    }
    out += stamp.of(item.time);
    out += item.text;
}

}  // namespace

StationLog::StationLog(const Clock& clock) : clock_(clock) {
    items_.reserve(kFlushLimit + 2);
    LocalTime now{};
    BuildLogFileName(files_, now, clock_);
}

void StationLog::attachList() {
    std::lock_guard lock(mutex_);
    hasList_ = true;
}

bool StationLog::hasList() const {
    std::lock_guard lock(mutex_);
    return hasList_;
}

void StationLog::attachDebugArea(std::uint8_t* area) {
    std::lock_guard lock(mutex_);
    debugArea_ = area;
    debugMapping_ = nullptr;
}

void StationLog::attachDebugArea(NamedSharedMemory* mapping) {
    std::lock_guard lock(mutex_);
    debugArea_ = mapping != nullptr ? mapping->data() : nullptr;
    debugMapping_ = mapping;
    debugCutReported_ = false;
}

void StationLog::setClipboard(Clipboard* clipboard) {
    std::lock_guard lock(mutex_);
    clipboard_ = clipboard;
}

void StationLog::setObserver(std::function<void()> observer) {
    std::lock_guard lock(mutex_);
    observer_ = std::move(observer);
}

void StationLog::setLineSink(std::function<void(const LogItem&)> sink) {
    std::lock_guard lock(mutex_);
    lineSink_ = std::move(sink);
}

void StationLog::LogLine(const char* format, ...) {
    char small[512];
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    const int n = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    if (n < 0) {
        va_end(copy);
        return;
    }
    if (static_cast<std::size_t>(n) < sizeof small) {
        va_end(copy);
        AppendLogLine(std::string_view(small, static_cast<std::size_t>(n)));
        return;
    }
    std::string big(static_cast<std::size_t>(n) + 1, '\0');
    std::vsnprintf(big.data(), big.size(), format, copy);
    va_end(copy);
    big.resize(static_cast<std::size_t>(n));
    AppendLogLine(big);
}

void StationLog::AppendLogLine(std::string_view text) {
    std::optional<ProcessFigures> fresh = dueFigures();
    {
        std::lock_guard lock(mutex_);
        if (fresh) figures_ = *fresh;
        // One stamp for the ring and the list: the clock is read once per line.
        const std::uint32_t now = toUnixSeconds32(clock_.now());
        mirrorLocked(text, now, true);
        writeLocked(text, false, now);
    }
    writeQueuedChunks(false);
    notify();
}

std::optional<ProcessFigures> StationLog::dueFigures() {
    if (onPreciseTimerThread()) return std::nullopt;
    const std::int64_t now = clock_.monotonic().count();
    std::int64_t due = figuresDueNs_.load(std::memory_order_relaxed);
    if (now < due) return std::nullopt;
    // One thread claims the read; the others go on with the figures they have.
    const std::int64_t next = now + std::chrono::nanoseconds(kFiguresMaxAge).count();
    if (!figuresDueNs_.compare_exchange_strong(due, next, std::memory_order_relaxed)) return std::nullopt;
    return readProcessFigures();
}

void StationLog::WriteLog(std::string_view text, bool flushOnly) {
    {
        std::lock_guard lock(mutex_);
        writeLocked(text, flushOnly);
    }
    writeQueuedChunks(false);
    notify();
}

void StationLog::appendLocked(std::string_view text, std::uint32_t now) {
    items_.push_back({std::string(text), now});
    if (lineSink_) lineSink_(items_.back());
}

// Another process may cut the named area short at any moment, even during the append: the
// mapping is guarded, so the append then writes the guard's private pages, and its cut() tells.
void StationLog::mirrorLocked(std::string_view text, std::uint32_t now, bool figures) {
    if (debugArea_ == nullptr) return;
    if (debugMapping_ != nullptr && debugMapping_->cut()) {
        // One fstat per line while it is cut; whole again, what the cut left of the ring is
        // no ring any more.
        if (!debugMapping_->whole()) return;
        DebugRing(debugArea_).clear();
        debugCutReported_ = false;
    }
    DebugRing ring(debugArea_);
    ring.append(now, text);
    if (figures) ring.writeFigures(figures_);
    if (debugMapping_ == nullptr || !debugMapping_->cut() || std::exchange(debugCutReported_, true)) return;
    // To the list and the file only: the ring is what was cut.
    const std::int64_t size = debugMapping_->objectSize();
    char line[200];
    if (size >= static_cast<std::int64_t>(debugMapping_->size())) {
        std::snprintf(line, sizeof line,
                      "Debug area fault: the shared object was cut short during a write and is whole again; "
                      "the ring starts afresh");
    } else {
        std::snprintf(line, sizeof line,
                      "Debug area fault: the shared object is %lld bytes, smaller than the %zu-byte mapping; "
                      "the debug area is not written until it is whole again",
                      static_cast<long long>(size), debugMapping_->size());
    }
    writeLocked(line, false, now);
}

void StationLog::writeLocked(std::string_view text, bool flushOnly) {
    writeLocked(text, flushOnly, toUnixSeconds32(clock_.now()));
}

void StationLog::writeLocked(std::string_view text, bool flushOnly, std::uint32_t now) {
    if (items_.size() >= kFlushLimit || flushOnly) flushLocked(now);
    if (!flushOnly) appendLocked(text, now);
}

void StationLog::flushLocked(std::uint32_t now) {
    if (!files_.fileName.empty()) {
        FileChunk chunk{files_.filePath(), {}};
        LineStamp stamp;
        for (std::size_t i = 0; i < items_.size(); ++i) {
            appendRendered(chunk.text, items_, i, stamp);
            chunk.text += '\n';
        }
        // Written after the lock is let go, in the order the chunks were made.
        std::lock_guard writes(writesMutex_);
        chunks_.push_back(std::move(chunk));
    }
    items_.clear();
    ++flushCount_;
    items_.push_back({files_.fileName.empty() ? kMarkerNotWritten : kMarkerWritten, now});
}

void StationLog::writeQueuedChunks(bool waitForOthers) {
    // A pulse must not end late for a file write: the precise timer's thread leaves its chunk
    // to the next writer.
    if (onPreciseTimerThread()) return;
    std::unique_lock writes(writesMutex_);
    for (;;) {
        if (writing_) {
            if (!waitForOthers) return;  // the writing thread writes this thread's chunk too
            writesDone_.wait(writes, [this] { return !writing_; });
            continue;
        }
        if (chunks_.empty()) return;
        writing_ = true;
        while (!chunks_.empty()) {
            FileChunk chunk = std::move(chunks_.front());
            chunks_.pop_front();
            writes.unlock();
            for (const std::string& report : writeChunk(chunk)) appendReport(report);
            writes.lock();
        }
        writing_ = false;
        writesDone_.notify_all();
        return;
    }
}

std::vector<std::string> StationLog::writeChunk(FileChunk& chunk) {
    std::vector<std::string> reports;
    // What earlier flushes could not write goes first, so that the file keeps one order.
    std::string text = std::move(unwritten_);
    unwritten_.clear();
    if (text.empty()) {
        text = std::move(chunk.text);
    } else {
        text += chunk.text;
    }
    // Opened and closed once per flush, so that the file can be moved or read between.
    const LogAppend append = AppendToLogFile(chunk.path, text);
    if (append.error != 0) {
        const int e = append.error;
        // Said once per file, not at every flush, so that a lost disk does not fill the list.
        if (reportedOpenFailure_ != chunk.path) {
            reportedOpenFailure_ = chunk.path;
            reports.push_back(std::string(append.opened ? "Unable to write log file " : "Unable to open log file ") +
                              chunk.path +
                              (e == kLogFileNotRegularError
                                   ? std::string("; not a regular file")
                                   : "; error " + std::to_string(e) + " (" + std::strerror(e) + ")"));
        }
        // Kept for the next flush: a lost directory or a full disk must not lose lines.
        if (append.written > 0) fileTorn_ = text[append.written - 1] != '\n';
        text.erase(0, append.written);
        unwritten_ = std::move(text);
    } else {
        fileTorn_ = false;
        reportedOpenFailure_.clear();
    }
    // The rest of a line the file has begun stays first, so that the file's lines stay whole.
    const std::size_t tornRest = fileTorn_ ? unwritten_.find('\n') + 1 : 0;
    if (const std::size_t dropped = DropOldestLines(unwritten_, kUnwrittenLogLimit, tornRest); dropped != 0) {
        char line[160];
        std::snprintf(line, sizeof line, "Log file not writable: %zu oldest lines dropped to keep %zu bytes for it",
                      dropped, kUnwrittenLogLimit);
        reports.emplace_back(line);
    }
    return reports;
}

void StationLog::appendReport(const std::string& text) {
    std::lock_guard lock(mutex_);
    const std::uint32_t now = toUnixSeconds32(clock_.now());
    mirrorLocked(text, now, false);
    writeLocked(text, false, now);
}

std::string StationLog::renderLocked(std::size_t index) const {
    if (index >= items_.size()) return {};
    std::string line;
    LineStamp stamp;
    appendRendered(line, items_, index, stamp);
    return line;
}

std::string StationLog::RenderLogLine(std::size_t index) const {
    std::lock_guard lock(mutex_);
    return renderLocked(index);
}

std::string StationLog::clipboardTextLocked(const std::string& heading) const {
    std::string text = heading + "\n";
    LineStamp stamp;
    for (std::size_t i = 0; i < items_.size(); ++i) {
        appendRendered(text, items_, i, stamp);
        text += '\n';
    }
    text += '\0';
    return text;
}

bool StationLog::CopyLogToClipboard(const std::string& heading) {
    std::lock_guard lock(mutex_);
    if (!clipboard_) return false;
    return clipboard_->setText(clipboardTextLocked(heading));
}

void StationLog::EndLog(const std::string& name) {
    {
        std::lock_guard lock(mutex_);
        if (hasList_) {
            // Not mirrored into the debug area: it marks the file's end, not an event.
            writeLocked(kEndOfLog, false);
            if (clipboard_) clipboard_->setText(clipboardTextLocked("-------- " + name + " LOG --------"));
            writeLocked("", true);
        }
        files_.fileName.clear();
    }
    // The log's end is on disk when this returns, whichever thread writes it.
    writeQueuedChunks(true);
    notify();
}

void StationLog::AutoWriteLog() {
    {
        std::lock_guard lock(mutex_);
        if (items_.empty()) return;
        writeLocked("Auto-write", true);
    }
    writeQueuedChunks(false);
    notify();
}

void StationLog::FlushLog() {
    {
        std::lock_guard lock(mutex_);
        if (items_.empty()) return;
        writeLocked("", true);
    }
    writeQueuedChunks(true);
    notify();
}

std::vector<LogItem> StationLog::items() const {
    std::lock_guard lock(mutex_);
    return items_;
}

std::size_t StationLog::size() const {
    std::lock_guard lock(mutex_);
    return items_.size();
}

std::uint64_t StationLog::flushCount() const {
    std::lock_guard lock(mutex_);
    return flushCount_;
}

LogFiles StationLog::files() const {
    std::lock_guard lock(mutex_);
    return files_;
}

void StationLog::editFiles(const std::function<void(LogFiles&)>& edit) {
    std::lock_guard lock(mutex_);
    edit(files_);
}

void StationLog::startFile(LocalTime& time) {
    std::lock_guard lock(mutex_);
    files_.fileName = BuildLogFileName(files_, time, clock_);
}

void StationLog::notify() {
    std::function<void()> observer;
    {
        std::lock_guard lock(mutex_);
        observer = observer_;
    }
    if (observer) observer();
}

}  // namespace talvane
