#pragma once
// A station log on a manual clock whose lines a test reads back as they were logged.

#include <string>
#include <vector>

#include "log/station_log.h"
#include "platform/clock.h"

namespace talvane::test {

struct CapturedLog {
    CapturedLog() {
        log.setLineSink([this](const LogItem& item) { lines.push_back(item.text); });
    }
    // The sink holds this object: it stays where it was made.
    CapturedLog(const CapturedLog&) = delete;
    CapturedLog& operator=(const CapturedLog&) = delete;

    bool logged(const std::string& line) const {
        for (const std::string& l : lines)
            if (l == line) return true;
        return false;
    }
    std::string all() const {
        std::string text;
        for (const std::string& l : lines) text += l + "\n";
        return text;
    }

    ManualClock clock;
    std::vector<std::string> lines;
    StationLog log{clock};
};

}  // namespace talvane::test
