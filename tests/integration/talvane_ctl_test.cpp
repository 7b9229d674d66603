// talvane-ctl end to end: a real headless Talvane on the simulated station, the message area
// made by talvane-peer as the coordinator makes it, and talvane-ctl as the operator runs it.
// Without a coordinator talvane-ctl plays it; with one (a talvane-peer holding the
// coordinator's window) it must leave every other process's queue alone.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/station_files.h"
#include "support/temp_dir.h"

namespace talvane {
namespace {

using test::Finished;
using test::kPeer;
using test::kTalvane;
using test::Process;
using test::waitForOutput;

const std::string kCtl = std::string(TALVANE_BIN_DIR) + "/src/talvane-ctl";

// The Quenar station without its SkyScan head: scene, extender, two-position changer, the
// Laser shutter and the Lamp and Heater relays, all quick.
const char* const kBoardStationSim =
    "board DT-302\nfilter travel 0.4\nfilter start 630\nscene travel 0.4\nscene start sky\n"
    "extender travel 0.4\nextender start in\nshutter 40021\nrelay 12001\n";

std::string replaceLine(std::string text, const std::string& keyword, const std::string& line) {
    const std::regex pattern("\n" + keyword + "[ \t][^\n]*");
    return std::regex_replace(text, pattern, "\n" + line, std::regex_constants::format_first_only);
}

class TalvaneCtl : public ::testing::Test {
protected:
    void TearDown() override {
        coordinator.reset();
        if (talvane) talvane->signal(SIGTERM);
        talvane.reset();
        Process(station.path(), {kPeer, "--cleanup", "-e", "status"}).wait();
    }

    // The station's files; `controlEdits` replace whole keyword lines of the example's file.
    void writeStation(const std::string& example, const std::string& sim,
                      const std::vector<std::pair<std::string, std::string>>& controlEdits = {}) {
        std::string control = test::readFile(test::exampleControlFile(example));
        for (const auto& [keyword, line] : controlEdits) control = replaceLine(control, keyword, line);
        std::ofstream(station.file("TalvaneControlFile.txt")) << control;
        std::ofstream(station.file("TalvaneSim.txt")) << sim;
    }
    void writeBoardStation(const std::vector<std::pair<std::string, std::string>>& edits = {}) {
        auto all = edits;
        all.insert(all.begin(), {"PHType", "PHType 2"});
        writeStation("quenar-skyscan", kBoardStationSim, all);
    }
    void createArea() {
        const Finished created = Process(station.path(), {kPeer, "--create", "-e", "status"}).wait();
        ASSERT_EQ(created.status, 0) << created.err;
    }
    void startTalvane() {
        talvane = std::make_unique<Process>(station.path(), std::vector<std::string>{kTalvane, "--headless"});
        ASSERT_TRUE(waitForOutput(*talvane, "Talvane log will be written every"));
    }
    Finished ctl(const std::vector<std::string>& args) {
        std::vector<std::string> all{kCtl};
        all.insert(all.end(), args.begin(), args.end());
        return Process(station.path(), all).wait(std::chrono::seconds{60});
    }
    // A talvane-peer playing the coordinator that runs: it creates the area and holds the
    // coordinator's window, and takes its steps as they are written, so that it can look at
    // its queue afterwards. Talvane is started after it.
    void startCoordinator() {
        const std::string fifo = station.file("coordinator-steps");
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        coordinator = std::make_unique<Process>(
            station.path(),
            std::vector<std::string>{"/bin/sh", "-c", "exec " + kPeer + " --create --script - < " + fifo});
        steps.open(fifo);
        coordinatorStep("echo ready");
        ASSERT_TRUE(waitForOutput(*coordinator, "ready\n"));
        // Without its window the coordinator counts as not running, and every case changes.
        ASSERT_EQ(coordinator->stderrSoFar().find("no window queue"), std::string::npos)
            << coordinator->stderrSoFar();
    }
    void coordinatorStep(const std::string& step) { steps << step << std::endl; }

    struct Case {
        const char* action;
        const char* outcome;  // in standard output
    };
    // Each case's action in turn, without a coordinator.
    void runCases(std::span<const Case> cases) {
        for (const Case& c : cases) {
            const Finished f = ctl(words(c.action));
            EXPECT_EQ(f.status, 0) << c.action << "\n" << f.out << f.err;
            EXPECT_NE(f.out.find("No coordinator runs: talvane-ctl plays it. Sending as Dirvo."), std::string::npos)
                << f.out;
            EXPECT_NE(f.out.find(c.outcome), std::string::npos) << c.action << "\n" << f.out;
        }
    }

    // talvane-ctl with its standard error on a terminal: a pseudo-terminal in raw mode, so that
    // what it writes arrives as written (no \n made \r\n). Its status and what the terminal got.
    std::pair<int, std::string> ctlOnTerminal(const std::vector<std::string>& args) {
        const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return {-1, "no pseudo-terminal"};
        // Held open here throughout, so that the master never reads as hung up meanwhile.
        const int slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
        termios raw{};
        ::tcgetattr(slave, &raw);
        ::cfmakeraw(&raw);
        ::tcsetattr(slave, TCSANOW, &raw);
        std::vector<std::string> all{kCtl};
        all.insert(all.end(), args.begin(), args.end());
        const std::string ns = test::namespaceOf(station.path());
        const std::string out = station.file("ctl-terminal.out");
        std::fflush(nullptr);
        const pid_t pid = ::fork();
        if (pid == 0) {
            if (::chdir(station.path().c_str()) != 0 || !std::freopen(out.c_str(), "w", stdout)) ::_exit(126);
            ::dup2(slave, 2);
            ::setenv("TALVANE_IPC_NAMESPACE", ns.c_str(), 1);
            std::vector<char*> argv;
            for (std::string& a : all) argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        std::string got;
        int status = -1;
        const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds{60};  // a hang guard only
        for (bool ended = false;;) {
            pollfd p{master, POLLIN, 0};
            while (::poll(&p, 1, ended ? 0 : 100) > 0) {
                char buffer[4096];
                const ssize_t n = ::read(master, buffer, sizeof buffer);
                if (n <= 0) break;
                got.append(buffer, static_cast<std::size_t>(n));
            }
            if (ended) break;
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                ended = true;
            } else if (std::chrono::steady_clock::now() > guard) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, &status, 0);
                ended = true;
            }
        }
        ::close(slave);
        ::close(master);
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, got};
    }

    static std::vector<std::string> words(const std::string& action) {
        std::vector<std::string> all;
        std::istringstream in(action);
        for (std::string w; in >> w;) all.push_back(w);
        return all;
    }

    static std::string serialOf(const std::string& out) {
        std::smatch m;
        return std::regex_search(out, m, std::regex("\\) serial (\\d+)")) ? m[1].str() : "?";
    }

    test::TempDir station;
    std::unique_ptr<Process> talvane;
    std::unique_ptr<Process> coordinator;
    std::ofstream steps;
};

// Each action once, on a station where no coordinator runs: talvane-ctl plays it.
TEST_F(TalvaneCtl, EachActionWithoutACoordinator) {
    writeBoardStation();
    createArea();
    startTalvane();
    const Case cases[] = {
        {"state", "Outcome from the reply in Dirvo's queue (serial 111).\nDone: state\n  version=163\n"},
        {"scene laser", "Done: scene laser\ncompletion reply: error=0 (arrived)\n"},
        {"scene laser", "already there (answered at once): error=0"},
        {"extender out", "Done: extender out\ncompletion reply: error=0 (arrived)\n"},
        {"filter 2", "Outcome from the completion reply in Dirvo's queue"},
        {"filter 1", "Done: filter 1\ncompletion reply: error=0 (arrived)\n"},
        {"shutter Laser close", "Done: shutter Laser close\nShutter Laser close\n"},
        {"shutter 0 open", "Shutter Laser open\n"},
        {"shutter interferometer open", "Done: shutter interferometer open\nShutter open\n"},
        {"relay Heater on", "Done: relay Heater on\nRelay Heater close\n"},
        {"relay Heater off", "Done: relay Heater off\nRelay Heater open\n"},
        {"relay 0 on", "Relay Lamp close\n"},
        {"log close", "Done: log close\nLog file close\n"},
        {"log open", "Done: log open\nLog file open: Talvane  "},
    };
    runCases(cases);

    // A shutter or relay the station lacks is bad usage, by name or by index, and nothing is sent.
    const Case lacking[] = {
        {"relay Pump on", "talvane-ctl: no relay \"Pump\" (the station has: Lamp, Heater)\n"},
        {"relay 2 on", "talvane-ctl: relay index must be an integer within 0..1, not 2 (the station has: Lamp, "
                       "Heater)\n"},
        {"shutter 1 open", "talvane-ctl: shutter index must be an integer within -1..0, not 1 (the station has: "
                           "Laser)\n"},
    };
    for (const Case& c : lacking) {
        const Finished f = ctl(words(c.action));
        EXPECT_EQ(f.status, 2) << c.action << "\n" << f.out << f.err;
        EXPECT_EQ(f.err, c.outcome) << c.action;
        EXPECT_EQ(f.out.find("Sent "), std::string::npos) << c.action << "\n" << f.out;
    }
}

// Without a coordinator and with one, the operator reads the same: a request that Talvane
// ends with a log line and no reply fails at once with that line (the hang guard of ctl() is
// far below the 300 s it used to wait), and the state is decoded field by field, the reply's
// station angles and the log's instrument angles each marked as such.
TEST_F(TalvaneCtl, BothModesTellTheSame) {
    writeBoardStation();
    const std::string failed = "Failed: filter 7\nUnrecognized 2-position filter 7 (Talvane sends no reply)\n";
    // "name=value" of each state line, and the fields that hold the station's constants.
    const auto stateOf = [](const std::string& out) {
        std::vector<std::string> fields;
        std::istringstream in(out.substr(std::min(out.size(), out.find("Done: state\n"))));
        for (std::string line; std::getline(in, line);)
            if (line.rfind("  ", 0) == 0) fields.push_back(line);
        return fields;
    };
    const auto names = [](const std::vector<std::string>& fields) {
        std::vector<std::string> out;
        for (const std::string& f : fields) out.push_back(f.substr(0, f.find('=')));
        return out;
    };
    const auto constants = [](std::vector<std::string> fields) {
        std::erase_if(fields, [](const std::string& f) {
            for (const char* c : {"  version=", "  latitude=", "  longitude=", "  height=", "  station="})
                if (f.rfind(c, 0) == 0) return false;
            return true;
        });
        return fields;
    };

    createArea();
    startTalvane();
    Finished filter = ctl({"filter", "7"});
    EXPECT_EQ(filter.status, 1) << filter.out << filter.err;
    EXPECT_NE(filter.out.find("Outcome from the completion reply in Dirvo's queue"), std::string::npos) << filter.out;
    EXPECT_NE(filter.out.find(failed), std::string::npos) << filter.out;
    const Finished fromReply = ctl({"state"});
    ASSERT_EQ(fromReply.status, 0) << fromReply.out << fromReply.err;
    EXPECT_NE(fromReply.out.find("\n  azimuth="), std::string::npos) << fromReply.out;
    EXPECT_NE(fromReply.out.find(" (station)\n  zenith="), std::string::npos) << fromReply.out;

    talvane->signal(SIGTERM);
    ASSERT_EQ(talvane->wait().status, 0);
    Process(station.path(), {kPeer, "--cleanup", "-e", "status"}).wait();
    startCoordinator();
    startTalvane();
    ASSERT_EQ(Process(station.path(), {kPeer, "--as", "sifra", "-e", "status"}).wait().status, 0);
    filter = ctl({"--as=sifra", "filter", "7"});
    EXPECT_EQ(filter.status, 1) << filter.out << filter.err;
    EXPECT_NE(filter.out.find("Outcome from the station log in the debug area"), std::string::npos) << filter.out;
    EXPECT_NE(filter.out.find(failed), std::string::npos) << filter.out;
    const Finished fromLog = ctl({"--as=sifra", "state"});
    ASSERT_EQ(fromLog.status, 0) << fromLog.out << fromLog.err;
    EXPECT_NE(fromLog.out.find("Outcome from the station log"), std::string::npos) << fromLog.out;
    EXPECT_NE(fromLog.out.find(" (instrument)\n  zenith="), std::string::npos) << fromLog.out;

    EXPECT_EQ(names(stateOf(fromLog.out)), names(stateOf(fromReply.out))) << fromReply.out << fromLog.out;
    EXPECT_EQ(constants(stateOf(fromLog.out)), constants(stateOf(fromReply.out))) << fromReply.out << fromLog.out;
    EXPECT_EQ(constants(stateOf(fromLog.out)).size(), 5u) << fromLog.out;
}

TEST_F(TalvaneCtl, PointsThePulseDrivenHead) {
    writeStation("nordal-halden-wheel", test::readFile(std::string(TALVANE_SOURCE_DIR) +
                                                       "/examples/nordal-halden-wheel/TalvaneSim.txt"));
    createArea();
    startTalvane();
    const Case cases[] = {
        {"point 100 40", "Done: point 100 40\ncompletion reply: error=0 (the move ended)\nazIterations="},
        {"filter 3", "Done: filter 3\ncompletion reply: error=0 (arrived)\n"},
    };
    runCases(cases);
}

// A transition that outlasts --timeout: the operator is told, and the status says time-out.
TEST_F(TalvaneCtl, ATransitionLongerThanTheTimeOutEndsWithStatus4) {
    writeBoardStation();
    {
        std::ofstream sim(station.file("TalvaneSim.txt"), std::ios::app);
        sim << "scene travel 8\n";
    }
    createArea();
    startTalvane();
    const Finished f = ctl({"--timeout=1", "scene", "laser"});
    EXPECT_EQ(f.status, 4) << f.out << f.err;
    EXPECT_NE(f.out.find("No outcome within 1 s (watching the completion reply in Dirvo's queue"), std::string::npos)
        << f.out;
    // The line of the move it last saw, whichever it had reached.
    EXPECT_TRUE(std::regex_search(f.out, std::regex("\nLast log line: (Scene select laser|Check after "
                                                    "[0-9.]+ sec for scene  DIn/CWh=4)\n")))
        << f.out;
}

// Talvane gives up on a stuck selector: its completion says so, and talvane-ctl fails.
TEST_F(TalvaneCtl, AMoveTalvaneGivesUpOnFails) {
    writeBoardStation({{"MaxWait_ScLaser", "MaxWait_ScLaser 1"}});
    {
        std::ofstream sim(station.file("TalvaneSim.txt"), std::ios::app);
        sim << "fault scene stuck\n";
    }
    createArea();
    startTalvane();
    const Finished f = ctl({"scene", "laser"});
    EXPECT_EQ(f.status, 1) << f.out << f.err;
    EXPECT_NE(f.out.find("Failed: scene laser\ncompletion reply: error=1 (not arrived within the time limit)"),
              std::string::npos)
        << f.out;
}

TEST_F(TalvaneCtl, SaysWhenTalvaneIsStandAloneOrNotRunning) {
    writeBoardStation();
    Finished f = ctl({"state"});
    EXPECT_EQ(f.status, 3);
    EXPECT_EQ(f.out, "Talvane is not running, and no coordinator's message area exists.\n");

    startTalvane();  // no area: stand-alone
    f = ctl({"scene", "laser"});
    EXPECT_EQ(f.status, 3);
    EXPECT_EQ(f.out.rfind("Talvane is running stand-alone: no coordinator's message area exists", 0), 0u) << f.out;

    // An area made after Talvane started: it does not attach to it.
    createArea();
    f = ctl({"state"});
    EXPECT_EQ(f.status, 3);
    EXPECT_EQ(f.out.rfind("Talvane is running stand-alone: it has not attached to this message area", 0), 0u)
        << f.out;
    // Why is Talvane's to say, not a guess of talvane-ctl's.
    EXPECT_EQ(f.out.find("started before"), std::string::npos) << f.out;

    talvane->signal(SIGTERM);
    ASSERT_EQ(talvane->wait().status, 0);
    talvane.reset();
    f = ctl({"state"});
    EXPECT_EQ(f.status, 3);
    EXPECT_EQ(f.out, "Talvane is not running (the message area exists).\n");
}

// With the coordinator running, its queue is its own: the completion of talvane-ctl's move is
// still there for it afterwards, and the outcome came from the station log.
TEST_F(TalvaneCtl, LeavesTheCoordinatorsQueueAlone) {
    writeBoardStation();
    startCoordinator();
    startTalvane();
    // A peer that only looks at the area leaves the coordinator's window to it.
    const Finished look = Process(station.path(), {kPeer, "-e", "status"}).wait();
    ASSERT_EQ(look.status, 0) << look.err;

    const Finished scene = ctl({"scene", "laser"});
    EXPECT_EQ(scene.status, 0) << scene.out << scene.err;
    EXPECT_NE(scene.out.find("the coordinator runs. Sending as Parlo (it never asks Talvane anything"),
              std::string::npos)
        << scene.out;
    EXPECT_NE(scene.out.find("Outcome from the station log in the debug area (read-only).\n"), std::string::npos);
    EXPECT_NE(scene.out.find("Done: scene laser\narrived: the checks stopped after"), std::string::npos) << scene.out;
    EXPECT_NE(scene.err.find(" s of 300: watching the station log in the debug area"), std::string::npos);

    // Parlo never attached: its queue is read by nobody, so the State reply may be taken there.
    const Finished state = ctl({"state"});
    EXPECT_EQ(state.status, 0) << state.out << state.err;
    EXPECT_NE(state.out.find("Outcome from the reply in Parlo's queue"), std::string::npos) << state.out;

    const Finished dirvo = ctl({"--as=dirvo", "state"});
    EXPECT_EQ(dirvo.status, 2);

    coordinatorStep("wait 5000 op=2 from=talvane serial=" + serialOf(scene.out));
    coordinatorStep("echo found");
    ASSERT_TRUE(waitForOutput(*coordinator, "found\n")) << coordinator->stdoutSoFar() << coordinator->stderrSoFar();
    EXPECT_NE(coordinator->stdoutSoFar().find("received from=Talvane(2) to=Dirvo(0) op=2 (NoOp) serial=" +
                                              serialOf(scene.out) + " error=0"),
              std::string::npos)
        << coordinator->stdoutSoFar();
}

// A process that attached reads its own queue: sent as it, the State reply is left there for
// it and the state is read from the log; a move Talvane gives up on fails from the log too.
TEST_F(TalvaneCtl, LeavesAnAttachedProcesssQueueAlone) {
    writeBoardStation({{"MaxWait_ScLaser", "MaxWait_ScLaser 1"}});
    {
        std::ofstream sim(station.file("TalvaneSim.txt"), std::ios::app);
        sim << "fault scene stuck\n";
    }
    startCoordinator();
    startTalvane();
    ASSERT_EQ(Process(station.path(), {kPeer, "--as", "sifra", "-e", "status"}).wait().status, 0);

    const Finished state = ctl({"--as=sifra", "state"});
    EXPECT_EQ(state.status, 0) << state.out << state.err;
    EXPECT_NE(
        state.out.find("Outcome from the station log in the debug area (read-only).\nDone: state\n  version=163\n"),
        std::string::npos)
        << state.out;
    const Finished sifra = Process(station.path(), {kPeer, "--as", "sifra", "-e",
                                                    "wait 5000 op=talvane.State serial=" + serialOf(state.out)})
                               .wait();
    EXPECT_EQ(sifra.status, 0) << sifra.out << sifra.err;

    // Talvane's Identify reply would go to Sifra: the names are the control file's.
    const Finished relay = ctl({"--as=sifra", "relay", "Heater", "on"});
    EXPECT_EQ(relay.status, 0) << relay.out << relay.err;
    EXPECT_NE(relay.out.find("The relay names are those of TalvaneControlFile.txt here"), std::string::npos)
        << relay.out;
    EXPECT_NE(relay.out.find("Done: relay Heater on\nRelay Heater close\n"), std::string::npos) << relay.out;
    const Finished pump = ctl({"--as=sifra", "relay", "Pump", "on"});
    EXPECT_EQ(pump.status, 2) << pump.out << pump.err;
    EXPECT_EQ(pump.err, "talvane-ctl: no relay \"Pump\" (the station has: Lamp, Heater)\n");

    const Finished scene = ctl({"--as=sifra", "scene", "laser"});
    EXPECT_EQ(scene.status, 1) << scene.out << scene.err;
    EXPECT_NE(scene.out.find("Failed: scene laser\nTransition of scene not completed after 1 sec\n"),
              std::string::npos)
        << scene.out;
}

// Progress on a terminal is one line updated in place; to a pipe or file, a line each second.
TEST_F(TalvaneCtl, ProgressUpdatesOneLineOnATerminal) {
    writeBoardStation();
    {
        std::ofstream sim(station.file("TalvaneSim.txt"), std::ios::app);
        sim << "scene travel 3\n";  // long enough for progress to show
    }
    createArea();
    startTalvane();
    const auto [status, terminal] = ctlOnTerminal({"scene", "laser"});
    EXPECT_EQ(status, 0) << terminal;
    const std::size_t first = terminal.find("\rtalvane-ctl: 1 s of 300: watching the completion reply");
    ASSERT_NE(first, std::string::npos) << terminal;
    // Every update starts over the line before; one line feed ends the last, before the outcome.
    EXPECT_EQ(std::count(terminal.begin(), terminal.end(), '\n'), 1) << terminal;
    EXPECT_EQ(terminal.back(), '\n') << terminal;
    EXPECT_EQ(terminal.find("\ntalvane-ctl: "), std::string::npos) << terminal;

    const Finished piped = ctl({"scene", "sky"});
    EXPECT_EQ(piped.status, 0) << piped.out << piped.err;
    EXPECT_NE(piped.err.find("talvane-ctl: 1 s of 300: watching the completion reply"), std::string::npos)
        << piped.err;
    EXPECT_EQ(piped.err.find('\r'), std::string::npos) << piped.err;
    for (std::size_t at = 0; (at = piped.err.find("talvane-ctl: ", at)) != std::string::npos; ++at)
        EXPECT_TRUE(at == 0 || piped.err[at - 1] == '\n') << piped.err;
}

// An object of the suite that another user made is named with its owner, by talvane-ctl
// and by the peer, instead of passing for a missing area or a Talvane that is not running.
TEST_F(TalvaneCtl, NamesTheOwnerOfAnotherUsersObject) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give objects away";
    const auto path = [&](const std::string& name) {
        return "/dev/shm/" + test::namespaceOf(station.path()) + "." + name;
    };
    // Mode 0600 and user nobody's: to root, which bypasses permissions, as foreign as to anyone.
    const auto plant = [&](const std::string& name) {
        std::filesystem::remove(path(name));
        const int fd = ::open(path(name).c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
        ASSERT_GE(fd, 0) << std::strerror(errno);
        EXPECT_EQ(::ftruncate(fd, 65536), 0);
        EXPECT_EQ(::fchown(fd, 65534, 65534), 0);
        ::close(fd);
    };
    const auto belongs = [&](const std::string& what, const std::string& name, const std::string& program) {
        return what + " " + path(name) + " belongs to user nobody: remove it if a run as that user left it behind, " +
               "or run " + program + " as nobody";
    };

    plant("SharedMemoryArea");
    Finished f = ctl({"state"});
    EXPECT_EQ(f.status, 3) << f.out << f.err;
    EXPECT_EQ(f.out, belongs("The message area", "SharedMemoryArea", "talvane-ctl") + ".\n");
    f = ctl({"--create", "state"});
    EXPECT_EQ(f.status, 3) << f.out << f.err;
    EXPECT_EQ(f.out, belongs("The message area", "SharedMemoryArea", "talvane-ctl") + ".\n");
    f = Process(station.path(), {kPeer, "--create", "-e", "status"}).wait();
    EXPECT_EQ(f.status, 1);
    EXPECT_EQ(f.err, "talvane-peer: " + belongs("The message area", "SharedMemoryArea", "talvane-peer") + "\n");
    std::filesystem::remove(path("SharedMemoryArea"));

    createArea();
    for (const char* name : {"SharedMemoryMutex", "EventTalvane"}) {
        plant(name);
        f = ctl({"state"});
        EXPECT_EQ(f.status, 3) << f.out << f.err;
        const std::string what = name[0] == 'S' ? "The message area's mutex" : "The message area's event";
        EXPECT_EQ(f.out, belongs(what, name, "talvane-ctl") + ".\n");
        std::filesystem::remove(path(name));
    }
}

TEST_F(TalvaneCtl, RefusesWhatIsNoAction) {
    // Numbers out of range or not finite among them: refused before anything is looked up.
    const std::vector<std::vector<std::string>> refused = {
        {"scene", "moon"},       {"point", "90"},          {"fly"},
        {"--timeout=0", "state"}, {"--as=talvane", "state"}, {},
        {"point", "nan", "nan"},  {"point", "inf", "0"},    {"point", "1e308", "0"},
        {"point", "0", "-361"},   {"filter", "2147483648"}, {"filter", "16"},
        {"shutter", "99999", "open"}, {"shutter", "-2", "close"}, {"relay", "2147483647", "on"},
        {"relay", "Heater4ever", "on"}};
    for (const auto& args : refused) {
        const Finished f = ctl(args);
        EXPECT_EQ(f.status, 2) << f.out << f.err;
        EXPECT_NE(f.err.find("(see --help)"), std::string::npos) << f.err;
    }
    const Finished help = ctl({"--help"});
    EXPECT_EQ(help.status, 0);
    for (const char* action : {"state", "point AZ ZE", "filter N", "scene laser|sky", "extender in|out",
                               "shutter NAME open|close", "relay NAME on|off", "log close|open", "--timeout=SECONDS",
                               "--as=NAME", "--create"})
        EXPECT_NE(help.out.find(action), std::string::npos) << action;
}

}  // namespace
}  // namespace talvane
