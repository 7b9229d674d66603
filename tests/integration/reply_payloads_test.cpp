// The replies' bytes for a fixed set of requests, held against tests/windows/reply_payloads.txt,
// the file the Windows build is checked against under wine: both builds give the same bytes.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/process.h"
#include "support/temp_dir.h"

namespace talvane {
namespace {

using test::Finished;
using test::kPeer;
using test::kTalvane;
using test::Process;
using test::waitForOutput;

struct PayloadCase {
    std::string name;
    std::vector<std::string> steps;
    std::string payload;            // "payload ..." as talvane-peer's dump prints it, '?' for any character
    std::vector<std::string> logs;  // texts Talvane's log shows while the case runs
};

// One station run and the cases asked of it.
struct PayloadTable {
    std::string station;
    std::vector<std::string> control;
    std::vector<std::string> sim;
    std::vector<PayloadCase> cases;
};

std::vector<PayloadTable> loadTables(const std::string& path) {
    std::vector<PayloadTable> tables;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        const std::size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line[start] == '#') continue;
        const std::size_t blank = line.find(' ');
        const std::string key = line.substr(0, blank);
        const std::string rest = blank == std::string::npos ? "" : line.substr(blank + 1);
        if (key == "station") {
            tables.push_back({rest, {}, {}, {}});
            continue;
        }
        if (tables.empty()) {
            ADD_FAILURE() << path << ": before the first station: " << line;
            continue;
        }
        PayloadTable& table = tables.back();
        if (key == "control") {
            table.control.push_back(rest);
        } else if (key == "sim") {
            table.sim.push_back(rest);
        } else if (key == "case") {
            table.cases.push_back({rest, {}, {}, {}});
        } else if (key == "step" && !table.cases.empty()) {
            table.cases.back().steps.push_back(rest);
        } else if (key == "payload" && !table.cases.empty()) {
            table.cases.back().payload = "payload " + rest;
        } else if (key == "log" && !table.cases.empty()) {
            table.cases.back().logs.push_back(rest);
        } else {
            ADD_FAILURE() << path << ": unknown line " << line;
        }
    }
    return tables;
}

bool matches(const std::string& expected, const std::string& got) {
    if (expected.size() != got.size()) return false;
    for (std::size_t i = 0; i < got.size(); ++i)
        if (expected[i] != '?' && expected[i] != got[i]) return false;
    return true;
}

void appendLines(const std::string& path, const std::vector<std::string>& lines) {
    std::ofstream out(path, std::ios::app);
    out << "\n";
    for (const std::string& line : lines) out << line << "\n";
}

// Waits until Talvane has echoed, past the first `from` bytes of its output, a line containing
// `text`; the 30 s only guard against a hang.
bool waitForOutputAfter(const Process& p, std::size_t from, const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds{30};
    while (std::chrono::steady_clock::now() < deadline) {
        const std::string out = p.stdoutSoFar();
        if (out.size() > from && out.find(text, from) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds{10});
    }
    return false;
}

// Talvane on the table's station, with `options`, answers each case with the table's bytes.
// `standIns`: the board and the USB devices come through the stand-ins of the vendors'
// libraries, made from the same simulated station and set up by the same lines.
void expectTheTablesBytes(const PayloadTable& table, const std::vector<std::string>& options, bool standIns) {
    SCOPED_TRACE(table.station);
    ASSERT_FALSE(table.cases.empty());
    test::TempDir station;
    for (const char* name : {"TalvaneControlFile.txt", "TalvaneSim.txt"})
        std::filesystem::copy_file(std::string(TALVANE_SOURCE_DIR) + "/examples/" + table.station + "/" + name,
                                   station.file(name));
    appendLines(station.file("TalvaneControlFile.txt"), table.control);
    appendLines(station.file("TalvaneSim.txt"), table.sim);
    if (standIns)
        for (const char* name : {"TalvaneBoardStandIn.txt", "TalvaneUsbStandIn.txt"})
            std::filesystem::copy_file(station.file("TalvaneSim.txt"), station.file(name));

    ASSERT_EQ(Process(station.path(), {kPeer, "--create", "-e", "status"}).wait().status, 0);
    std::vector<std::string> args{kTalvane, "--headless"};
    args.insert(args.end(), options.begin(), options.end());
    Process talvane(station.path(), args);
    ASSERT_TRUE(waitForOutput(talvane, "Talvane log will be written every")) << talvane.stdoutSoFar();
    if (standIns) {
        EXPECT_NE(talvane.stdoutSoFar().find("Board: real (" TALVANE_BOARD_STANDIN ", Open Layers"), std::string::npos)
            << talvane.stdoutSoFar();
        EXPECT_NE(talvane.stdoutSoFar().find("USB shutters and relays: real (" TALVANE_PIUSB_STANDIN_CDECL ")"),
                  std::string::npos)
            << talvane.stdoutSoFar();
    }

    for (const PayloadCase& c : table.cases) {
        const std::size_t before = talvane.stdoutSoFar().size();
        std::vector<std::string> args{kPeer, "--timeout", "30000"};
        for (const std::string& step : c.steps) {
            args.push_back("-e");
            args.push_back(step);
        }
        if (!c.payload.empty()) args.insert(args.end(), {"-e", "dump"});
        const Finished f = Process(station.path(), args).wait();
        EXPECT_FALSE(c.payload.empty() && c.logs.empty()) << c.name << " checks nothing";
        if (!c.payload.empty()) {
            EXPECT_EQ(f.status, 0) << c.name << "\n" << f.out << f.err;
            std::string got;
            std::istringstream lines(f.out);
            for (std::string line; std::getline(lines, line);)
                if (line.rfind("payload ", 0) == 0) got = line;
            EXPECT_TRUE(matches(c.payload, got)) << c.name << "\n got: " << got << "\nwant: " << c.payload;
        }
        for (const std::string& text : c.logs)
            EXPECT_TRUE(waitForOutputAfter(talvane, before, text))
                << c.name << ": not logged: " << text << "\n" << talvane.stdoutSoFar().substr(before);
    }

    talvane.signal(SIGTERM);
    talvane.wait();
    Process(station.path(), {kPeer, "--cleanup", "-e", "status"}).wait();
}

void expectEveryTablesBytes(const std::vector<std::string>& options, bool standIns) {
    const std::vector<PayloadTable> tables =
        loadTables(std::string(TALVANE_SOURCE_DIR) + "/tests/windows/reply_payloads.txt");
    ASSERT_FALSE(tables.empty());
    for (const PayloadTable& table : tables) expectTheTablesBytes(table, options, standIns);
}

TEST(ReplyPayloads, LinuxBuildGivesTheBytesBothBuildsAreHeldTo) { expectEveryTablesBytes({}, false); }

// The board and the USB devices through their libraries loaded at run time give the built-in
// simulation's bytes: every call goes through the loaders' tables and back.
TEST(ReplyPayloads, TheBoardAndUsbThroughLoadedLibrariesGiveTheSameBytes) {
    expectEveryTablesBytes({"--board-library=" TALVANE_BOARD_STANDIN, "--usb-library=" TALVANE_PIUSB_STANDIN_CDECL},
                           true);
}

}  // namespace
}  // namespace talvane
