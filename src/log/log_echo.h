#pragma once
// The station log echoed to standard output (`talvane --headless`), written by a thread of its
// own. Whoever reads the output (a terminal, `less`, a journal) may stop reading at any time;
// no thread of Talvane may wait for it. Lines are queued up to a bound; what comes while the
// queue is full is counted instead, and the count is written as a line of its own where the
// lines are missing once the reader has caught up. A reader that has gone (EPIPE) ends the
// echo; the log goes on.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string_view>
#include <thread>

#include "log/station_log.h"
#include "platform/standard_output.h"

namespace talvane {

class LogEcho {
public:
    // Text waiting for the reader: some 3000 lines, a few seconds of the busiest station.
    static constexpr std::size_t kQueueLimit = std::size_t{256} * 1024;
    // What the end of the program gives the reader to take the lines still queued.
    static constexpr std::chrono::milliseconds kEndLimit{2000};

    using Writer = std::function<OutputWrite(std::string_view)>;

    explicit LogEcho(Writer writer = WriteStandardOutput, std::size_t queueLimit = kQueueLimit);
    ~LogEcho();  // finish(kEndLimit), unless finished
    LogEcho(const LogEcho&) = delete;
    LogEcho& operator=(const LogEcho&) = delete;

    // Queues `item` as "hh:mm:ss text" (UTC), or counts it when the queue is full; never waits
    // for the writer. Meant for the log's line sink.
    void push(const LogItem& item);
    // Stops taking lines and waits at most `limit` for the queued ones to be written; a writer
    // still held by its reader then is let go and ends with the program.
    void finish(std::chrono::milliseconds limit);

private:
    struct State;
    static void run(const std::shared_ptr<State>& state);

    std::shared_ptr<State> state_;
    std::thread writer_;
};

}  // namespace talvane
