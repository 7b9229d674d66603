#include "log/log_files.h"

#include <cstdio>

#include "app/version.h"

namespace talvane {

std::string LogFiles::filePath() const { return directory + "/" + fileName; }

std::string BuildLogFileName(LogFiles& files, LocalTime& time, const Clock& clock) {
    if (time.year == 0) time = toLocalTime(clock.now());
    files.nameTime = time;

    std::string name;
    const int digits[3] = {files.namingCode / 100 % 10, files.namingCode / 10 % 10, files.namingCode % 10};
    for (const int digit : digits) {
        switch (digit) {
            case 1:
                name += "_";
                name += ProgramName();
                name += "_";
                break;
            case 2: {
                char buf[32];
                const LocalTime& t = files.nameTime;
                std::snprintf(buf, sizeof buf, "%04d%02d%02d%02d%02d%02d", t.year, t.month, t.day, t.hour,
                              t.minute, t.second);
                name += buf;
                break;
            }
            case 3: name += files.nameText; break;
            default: break;
        }
    }
    if (!name.empty() && name.front() == '_') name.erase(0, 1);
    if (!name.empty() && name.back() == '_') name.pop_back();
    files.builtName = name + ".txt";
    return files.builtName;
}

}  // namespace talvane
