#pragma once
// The station log: the one record of what Talvane does. Lines go to the window's list (this
// object is its model), to the debug area's ring, and in chunks to the log file.
//
// Lines arrive from the window thread, the message listener and the precise timer's thread;
// one lock serialises them so that the list, the ring and the file hold one order. The file
// is written outside that lock, chunk by chunk in the order of the flushes, by one thread at
// a time: a slow disk holds only the thread that writes, never a thread that logs a line.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "log/debug_ring.h"
#include "log/log_files.h"
#include "platform/clock.h"
#include "platform/process_figures.h"
#include "platform/printf_format.h"

namespace talvane {

class Clipboard;
class NamedSharedMemory;

struct LogItem {
    std::string text;  // the line as appended, no stamp
    std::uint32_t time = 0;  // seconds since 1970-01-01 UTC
};

class StationLog {
public:
    static constexpr std::size_t kFlushLimit = 1000;
    static constexpr const char* kMarkerWritten = "[previous log written to file]";
    static constexpr const char* kMarkerNotWritten = "[previous log could not be written to file]";
    static constexpr const char* kEndOfLog = "* END OF LOG *";
    static constexpr std::chrono::milliseconds kFiguresMaxAge{1000};

    explicit StationLog(const Clock& clock = systemClock());

    // Start-up: the window's list is handed over; until then EndLog only closes the file.
    void attachList();
    bool hasList() const;
    // The debug area's ring (nullptr: none); each append also refreshes the process figures.
    void attachDebugArea(std::uint8_t* area);
    // The same, for the named debug area: another process may cut its object short. A cut,
    // guarded (NamedSharedMemory::guard()), is logged once (in the list and the file only) and
    // the ring is left alone until the object is whole again; it then starts afresh.
    void attachDebugArea(NamedSharedMemory* mapping);
    void setClipboard(Clipboard* clipboard);
    // Called after every change of the list, on the thread that changed it, outside the lock.
    void setObserver(std::function<void()> observer);
    // Called with each appended line, in log order, under the lock: it must never wait (on a
    // reader, a disk), or every thread that logs waits with it.
    void setLineSink(std::function<void(const LogItem&)> sink);

    // printf-style line; what every subsystem calls.
    void LogLine(const char* format, ...) TALVANE_PRINTF_FORMAT(2, 3);
    void AppendLogLine(std::string_view text);
    void WriteLog(std::string_view text, bool flushOnly);
    std::string RenderLogLine(std::size_t index) const;
    void EndLog(const std::string& name);
    bool CopyLogToClipboard(const std::string& heading);
    void AutoWriteLog();
    // One flush of the pending lines to the current file, leaving the log open and not ended:
    // for the exits that close Talvane "without ending the log" (Cancel, Ctrl-C, SIGHUP).
    void FlushLog();

    std::vector<LogItem> items() const;
    std::size_t size() const;
    // Counts flushes, so that a view knows when the list was cleared.
    std::uint64_t flushCount() const;

    // The file record, read and changed under the log's lock.
    LogFiles files() const;
    void editFiles(const std::function<void(LogFiles&)>& edit);
    // Builds a file name from `time` (year 0: now) and makes it the current file name.
    void startFile(LocalTime& time);

private:
    void appendLocked(std::string_view text, std::uint32_t now);
    void mirrorLocked(std::string_view text, std::uint32_t now, bool figures);
    void writeLocked(std::string_view text, bool flushOnly);
    void writeLocked(std::string_view text, bool flushOnly, std::uint32_t now);
    struct FileChunk {
        std::string path;
        std::string text;  // rendered lines, each ending in '\n'
    };
    void flushLocked(std::uint32_t now);
    // Writes the chunks flushed so far unless another thread is at it (then it writes them
    // too; `waitForOthers` waits until it has). Called without the log's lock.
    void writeQueuedChunks(bool waitForOthers);
    // The file step of one chunk; returns the lines to log about it.
    std::vector<std::string> writeChunk(FileChunk& chunk);
    void appendReport(const std::string& text);
    std::string renderLocked(std::size_t index) const;
    std::string clipboardTextLocked(const std::string& heading) const;
    void notify();
    // Fresh figures when they are due and this thread may read them, read without the lock.
    std::optional<ProcessFigures> dueFigures();

    const Clock& clock_;
    mutable std::recursive_mutex mutex_;
    std::vector<LogItem> items_;
    LogFiles files_;
    bool hasList_ = false;
    std::uint8_t* debugArea_ = nullptr;
    NamedSharedMemory* debugMapping_ = nullptr;  // set when the area can be cut
    bool debugCutReported_ = false;
    Clipboard* clipboard_ = nullptr;
    std::function<void()> observer_;
    std::function<void(const LogItem&)> lineSink_;
    std::uint64_t flushCount_ = 0;
    // Chunks waiting for the file, and whether a thread is writing them (under writesMutex_,
    // which is taken after mutex_ and never held while taking it).
    std::mutex writesMutex_;
    std::condition_variable writesDone_;
    std::deque<FileChunk> chunks_;
    bool writing_ = false;
    // Only the writing thread touches these.
    std::string reportedOpenFailure_;  // path whose open error is already in the log
    std::string unwritten_;  // rendered lines owed to the file, at most kUnwrittenLogLimit bytes
    bool fileTorn_ = false;  // the file ends inside a line whose rest begins unwritten_
    // Reading the process figures costs more than the rest of a line (/proc reads, tens of
    // microseconds): they are written with every line but read afresh at most once per
    // kFiguresMaxAge, outside the lock (no other thread's line waits for it) and never on the
    // precise timer's thread (it would make a pulse end late).
    ProcessFigures figures_;
    std::atomic<std::int64_t> figuresDueNs_{std::numeric_limits<std::int64_t>::min()};
};

}  // namespace talvane
