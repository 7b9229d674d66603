// The backslash forms of the paths the core builds by hand, in the Windows build: the control
// file of the folder above a "\Debug" working directory, the log file in its directory, and a
// peer's name text that must not take the log file out of the directory it names.

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "config/control_file.h"
#include "log/station_log.h"
#include "messaging/log_directory.h"
#include "platform/operator_prompt.h"

namespace talvane {
namespace {

namespace fs = std::filesystem;

// A fresh directory in the prefix's temporary folder, removed afterwards; the working
// directory is put back too, as some tests move it.
class ScratchDir {
public:
    ScratchDir() : previous_(fs::current_path()) {
        static int count = 0;
        path_ = (fs::temp_directory_path() /
                 ("talvane-paths-" + std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(++count)))
                    .string();
        fs::remove_all(path_);
        fs::create_directories(path_);
    }
    ~ScratchDir() {
        std::error_code ec;
        fs::current_path(previous_, ec);
        fs::remove_all(path_, ec);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    // With backslashes, as the system gives paths.
    const std::string& path() const { return path_; }
    std::string sub(const std::string& name) const { return path_ + "\\" + name; }

private:
    fs::path previous_;
    std::string path_;
};

std::vector<std::string> readLines(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::vector<std::string> entriesOf(const std::string& directory) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory)) names.push_back(entry.path().filename().string());
    return names;
}

TEST(PathsWin32, TheControlFileOfTheFolderAboveADebugFolder) {
    const struct {
        const char* directory;
        const char* expected;
    } cases[] = {
        {"C:\\obs\\Talvane\\Debug", "..\\TalvaneControlFile.txt"},
        {"D:\\Debug", "..\\TalvaneControlFile.txt"},
        {"C:\\obs\\Talvane\\Debug\\x64", "TalvaneControlFile.txt"},
        {"C:\\obs\\Talvane\\Debugging", "TalvaneControlFile.txt"},
        {"C:\\Debug\\obs\\Debug", "TalvaneControlFile.txt"},  // only the first occurrence counts
        {"C:\\obs\\debug", "TalvaneControlFile.txt"},
        {"C:\\obs/Debug", "TalvaneControlFile.txt"},  // the rule is the backslash form only
        {"C:\\", "TalvaneControlFile.txt"},
    };
    for (const auto& c : cases) EXPECT_EQ(LocateControlFileIn(c.directory), c.expected) << c.directory;
}

TEST(PathsWin32, StartedInADebugFolderTheFileAboveIsRead) {
    ScratchDir dir;
    fs::create_directory(dir.sub("Debug"));
    std::ofstream(dir.sub("TalvaneControlFile.txt")) << "stationLatitude 61.5\n";

    fs::current_path(dir.sub("Debug"));
    const std::string name = LocateControlFile();
    EXPECT_EQ(name, "..\\TalvaneControlFile.txt");

    // The file opens by that name; what the reader then says is about its contents.
    ControlParameters params;
    RecordingPrompt prompt;
    ReadControlFile(name, params, prompt);
    ASSERT_FALSE(prompt.boxes.empty());
    EXPECT_NE(prompt.boxes.front().text, controlFileNotFoundText(name));
    EXPECT_DOUBLE_EQ(params.stationLatitude, 61.5);

    fs::current_path(dir.path());
    EXPECT_EQ(LocateControlFile(), "TalvaneControlFile.txt");
}

TEST(PathsWin32, TheLogFileIsWrittenInItsDirectory) {
    ScratchDir dir;
    ManualClock clock;
    StationLog log(clock);
    log.attachList();
    log.editFiles([&](LogFiles& f) {
        f.directory = dir.path();
        f.fileName = "first.txt";
    });
    EXPECT_EQ(log.files().filePath(), dir.path() + "\\first.txt");
    EXPECT_EQ(LogDisplayPath(log), dir.path() + " \\ first.txt");

    log.AppendLogLine("a line for the file");
    log.WriteLog("", true);
    const auto lines = readLines(dir.sub("first.txt"));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "09:30:05 a line for the file");
    // A text file: each line ends in CR LF on disk.
    std::ifstream raw(dir.sub("first.txt"), std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(raw), {}};
    EXPECT_EQ(bytes, "09:30:05 a line for the file\r\n");

    // The default directory "." is the working directory.
    fs::create_directory(dir.sub("station"));
    fs::current_path(dir.sub("station"));
    log.editFiles([](LogFiles& f) {
        f.directory = ".";
        f.fileName = "second.txt";
    });
    EXPECT_EQ(log.files().filePath(), ".\\second.txt");
    log.AppendLogLine("in the working directory");
    log.WriteLog("", true);
    EXPECT_EQ(entriesOf(dir.sub("station")), std::vector<std::string>{"second.txt"});
}

// Selector 200 names the file after the name text alone, so that the text is the whole name.
TEST(PathsWin32, ANameTextKeepsTheLogFileInItsDirectory) {
    const struct {
        const char* nameText;
        const char* fileName;
    } cases[] = {
        {"night", "night.txt"},
        {"..\\..\\escaped\\x", ".._.._escaped_x.txt"},
        {"../up", ".._up.txt"},
        {"C:\\x", "C__x.txt"},
        {"C:x", "C_x.txt"},
        {"night:stream", "night_stream.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nameText);
        ScratchDir dir;
        fs::create_directory(dir.sub("logs"));
        ManualClock clock;
        StationLog log(clock);
        log.attachList();
        log.AppendLogLine("kept in the directory");
        const std::string data = std::string(c.nameText) + '\0' + dir.sub("logs") + '\0';
        ChangeLogDirectory(log, clock, {reinterpret_cast<const std::uint8_t*>(data.data()), data.size()}, 200);
        EXPECT_EQ(log.files().fileName, c.fileName);
        EXPECT_EQ(log.files().filePath(), dir.sub("logs") + "\\" + c.fileName);
        const bool changed = std::string(c.fileName) != std::string(c.nameText) + ".txt";
        const std::string told = "Log name text \"" + std::string(c.nameText) + "\" holds a path separator";
        EXPECT_EQ(log.items().back().text.rfind(told, 0) == 0, changed) << log.items().back().text;

        log.WriteLog("", true);
        EXPECT_EQ(entriesOf(dir.sub("logs")), std::vector<std::string>{c.fileName});
        EXPECT_EQ(entriesOf(dir.path()), std::vector<std::string>{"logs"});
        const auto lines = readLines(dir.sub("logs") + "\\" + c.fileName);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines[0], "09:30:05 kept in the directory");
    }
}

}  // namespace
}  // namespace talvane
