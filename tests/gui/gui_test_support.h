#pragma once
// Helpers shared by the offscreen GUI tests.

#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/station_files.h"

namespace talvane::test {

// Handles events until done() holds or the limit passes; false on the limit. The limit is a
// safety net for a broken build, never a measurement.
inline bool processEventsUntil(const std::function<bool()>& done,
                               std::chrono::milliseconds limit = std::chrono::seconds{5}) {
    QElapsedTimer elapsed;
    elapsed.start();
    QTimer wake;  // so that a condition set by another thread is seen without an event of its own
    wake.start(5);
    while (!done()) {
        if (elapsed.hasExpired(limit.count())) return false;
        // Called from within a posted event, processEvents() alone does not deliver events
        // that were posted before that one and nothing since (the glib dispatcher waits for
        // a new post); the tests run their checks from such events.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

inline QWidget* visibleTopLevel(const QString& name) {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == name && w->isVisible()) return w;
    return nullptr;
}

// A fresh station directory (with an example control file) that is the working directory for
// the test's lifetime.
class TempWorkDir {
public:
    TempWorkDir() {
        char tmpl[] = "/tmp/talvane-gui-XXXXXX";
        if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
        path_ = tmpl;
        char here[PATH_MAX];
        if (!getcwd(here, sizeof here) || chdir(path_.c_str()) != 0) throw std::runtime_error("chdir failed");
        previous_ = here;
        copyExampleControlFile(path_);
    }
    ~TempWorkDir() {
        if (chdir(previous_.c_str()) != 0) std::perror("chdir back");
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempWorkDir(const TempWorkDir&) = delete;
    TempWorkDir& operator=(const TempWorkDir&) = delete;

    const std::string& path() const { return path_; }

    // Lines of every log file in the directory, file by file.
    std::vector<std::vector<std::string>> textFiles() const {
        std::vector<std::vector<std::string>> files;
        for (const auto& entry : std::filesystem::directory_iterator(path_)) {
            const std::string name = entry.path().filename().string();
            if (entry.path().extension() != ".txt" || name.rfind("Talvane_", 0) != 0) continue;
            std::ifstream in(entry.path());
            std::vector<std::string> lines;
            for (std::string line; std::getline(in, line);) lines.push_back(line);
            files.push_back(lines);
        }
        return files;
    }

private:
    std::string path_;
    std::string previous_;
};

}  // namespace talvane::test
