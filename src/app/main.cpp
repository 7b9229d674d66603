// talvane: runs the apparatus of an optical observing station.

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <chrono>
#include <filesystem>
#include <optional>
#include <vector>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "app/check_config.h"
#include "app/headless_front_end.h"
#include "app/startup.h"
#include "app/station_backends.h"
#include "app/talvane_app.h"
#include "suite/version.h"
#include "vendor/loaded_daq_library.h"
#include "vendor/loaded_piusb_library.h"
#include "platform/termination_signals.h"

#ifdef TALVANE_HAVE_GUI
#include "gui/qt_front_end.h"
#endif
#ifdef TALVANE_HAVE_WIN32_GUI
#include "gui_win32/win32_front_end.h"
#endif

namespace {

// Printed to standard output by --help or -h, after which main returns 0 at once. The platform
// paragraph is chosen when compiling, so each build shows only its own signal rules.
constexpr const char* kUsage =
    "Usage: talvane [OPTIONS] [/DELAY:SECONDS]\n"
    "\n"
    "Runs the apparatus of an optical observing station: pointing head, filter changers,\n"
    "scene selector, optical extender, shutters and relays, colour filter wheel and the\n"
    "data-acquisition board, on request of the other processes of its suite and from its\n"
    "window. Run it in the station directory that holds TalvaneControlFile.txt; the log\n"
    "files are written there.\n"
    "\n"
    "Options:\n"
    "  /DELAY:SECONDS  wait this long before starting (anywhere on the line, any case)\n"
    "  --headless      run without a window: message boxes go to standard error, the log\n"
    "                  is echoed to standard output (until it is closed; lines a reader\n"
    "                  that does not read has no room for are counted, and the count is\n"
    "                  echoed when it reads again)\n"
    "  --quiet         with --headless, do not echo the log\n"
    "  --wait-for-suite[=SECONDS]\n"
    "                  keep trying to attach to the coordinator's message area for up to\n"
    "                  SECONDS (default 120) before running stand-alone, so that Talvane\n"
    "                  may start before its coordinator (the systemd units use it)\n"
    "  --wheel=fli     drive a real FLI colour filter wheel instead of the simulated one:\n"
    "                  libfli.dll on Windows, loaded at start (without it no wheel is found,\n"
    "                  and the start-up line \"Colour wheel: missing (...)\" says why), or\n"
    "                  libfli as built in on Linux, which writes its own debug messages to\n"
    "                  standard error and the system log (no FliDebug.txt is written)\n"
    "  --fli-library=PATH\n"
    "                  load the FLI library from PATH instead (implies --wheel=fli)\n"
    "  --board-library=PATH\n"
    "                  drive the data-acquisition board through the vendor's library at\n"
    "                  PATH. On Windows a station directory without TalvaneSim.txt (and\n"
    "                  no --sim) loads OLDAAPI32.dll (32-bit build) or OLDAAPI64.dll\n"
    "                  (64-bit build) by itself; with one, the board is simulated. A\n"
    "                  library or call that cannot be loaded is named on the start-up\n"
    "                  line \"Board: missing (...)\" and the board is then absent\n"
    "  --usb-library=PATH\n"
    "                  drive the USB shutters and relays through the PiUsb library at\n"
    "                  PATH. On Windows a station directory without TalvaneSim.txt (and\n"
    "                  no --sim) loads PiUsb.dll by itself; with one, they are simulated.\n"
    "                  A library or call that cannot be loaded is named on the start-up\n"
    "                  line \"USB shutters and relays: missing (...)\"; no device is found\n"
    "  --sim FILE      the simulated station's settings (default: TalvaneSim.txt in the\n"
    "                  working directory when it exists, else built-in defaults); see\n"
    "                  examples/TalvaneSim.txt for the format\n"
    "  --require-real  refuse to start (exit status 1, the reason on standard error) when a\n"
    "                  piece the control file needs (board, USB shutters and relays,\n"
    "                  colour wheel, pointing head link) would be simulated; for a station\n"
    "                  that must only ever run on its own hardware. Every start logs what\n"
    "                  is real and what is simulated after the settings report\n"
    "  --check-config [FILE]\n"
    "                  read the control file (default: the one start-up would read) as\n"
    "                  start-up does and check its channels against the board start-up\n"
    "                  would find (see --sim), print every message and the settings\n"
    "                  report, and exit 0 when Talvane would start, 1 when it would stop;\n"
    "                  the last line is the verdict, with the counts of errors and warnings\n"
    "  --strict        with --check-config: refuse (exit 1) a file with any warning\n"
    "  --version       print the version and exit\n"
    "  --help          print this text and exit\n"
    "\n"
#ifdef _WIN32
    // What termination_signals_win32.cpp takes, headless and with the window alike; with the
    // window a close sent to the program reaches the dialog as its close box does.
    "On Windows talvane.exe shows its window unless --headless is given. Headless, Ctrl+C or\n"
    "Ctrl+Break in its console ends it like Cancel (the pending lines written, the log not\n"
    "ended), as do closing the console, logging off and shutting down, and during /DELAY:\n"
    "they end it before it starts (exit status 0); taskkill /pid N (a close sent to its\n"
    "hidden window) ends it like OK (log ended). With the window, Ctrl+C, Ctrl+Break and\n"
    "closing its console end it like Cancel too (a message box open then closes as Escape\n"
    "would), and taskkill /pid N is Cancel.\n"
#else
    "With the window or headless, SIGTERM ends like OK (log ended), SIGINT and SIGHUP like\n"
    "Cancel (the pending lines written, the log not ended); during /DELAY: any of the three\n"
    "ends talvane before it starts (exit status 0).\n"
    "On Linux without a display (no DISPLAY or WAYLAND_DISPLAY), talvane runs headless.\n"
#endif
    "\n"
    "Which build a Windows station needs: its vendor libraries are 32-bit, so the 32-bit\n"
    "talvane.exe is the one to put in the old program's place. It loads OLDAAPI32.dll,\n"
    "PiUsb.dll and, with --wheel=fli, libfli.dll at run time; talvane --check-config in the\n"
    "station directory shows what it found.\n"
    "\n"
    "Environment:\n"
    "  TALVANE_IPC_NAMESPACE  prefix of the named shared objects (message area, debug area,\n"
    "                         single-instance lock), for running several suites side by side\n"
    "  TALVANE_TRACE_MSGAREA  1: trace every message queued through the message area (the\n"
    "                         queue heads and tails before and after) on standard error\n"
    "\n"
    "Other words on the command line are reported on standard error and ignored.\n"
    "\n"
    "Exit status: 0 after OK or Cancel (or a stop during /DELAY:), 1 when start-up failed,\n"
    "another copy runs or --require-real refused, 2 for a bad option or a faulty simulation file.\n";

// An argument that is neither an option nor the start-up delay.
bool isFileArgument(const std::string& arg) {
    // The upper-case copy is only for the delay test, so /delay:30 and /DELAY:30 are both kept out
    // of the --check-config file slot, as is any word starting with --. A word such as config.txt
    // is taken as a file.
    std::string upper;
    for (const char c : arg) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return arg.rfind("--", 0) != 0 && upper.rfind("/DELAY:", 0) != 0;
}

// A count of seconds of at most a day; nothing for anything else.
std::optional<long> parseSeconds(const std::string& text) {
    // Five digits at most keeps the sum far inside long before the limit test. "90" gives 90.
    // "90000" passes the length test but exceeds 86400 and is refused, and "100000" fails on
    // length. An empty text, a sign or "1.5" gives nothing.
    if (text.empty() || text.size() > 5) return std::nullopt;
    long seconds = 0;
    for (const char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
        seconds = seconds * 10 + (c - '0');
    }
    if (seconds > 86400) return std::nullopt;
    return seconds;
}

// The named file, or TalvaneSim.txt when it is there; a file with faulty lines is refused,
// so that a fault meant to be injected is never silently missing. `used` is the file read,
// empty for the built-in defaults.
bool loadSimulation(const std::string& named, talvane::SimulationSettings& settings, std::string& used) {
    // With no name given, a missing TalvaneSim.txt is not an error: true comes back with `used`
    // left empty, so the caller runs on built-in defaults. A named file always goes to the reader,
    // whether it exists or not.
    const std::string file = named.empty() ? "TalvaneSim.txt" : named;
    if (named.empty() && !std::filesystem::exists(file)) return true;
    used = file;
    std::vector<std::string> errors;
    const bool read = talvane::loadSimulationFile(file, settings, errors);
    // Every error is printed, prefixed with the file's name, before the verdict, so all faulty
    // lines show in one run rather than only the first.
    for (const auto& e : errors) std::fprintf(stderr, "talvane: %s: %s\n", file.c_str(), e.c_str());
    return read && errors.empty();
}

[[maybe_unused]] bool hasDisplay() {
    // A platform named in QT_QPA_PLATFORM counts as a display whatever DISPLAY and WAYLAND_DISPLAY
    // hold, and a variable that is set but empty counts as unset. It is marked maybe-unused
    // because only the Qt build calls it.
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (platform && *platform) return true;
    const char* x = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x && *x) || (wayland && *wayland);
}

}  // namespace

// Options are read in one pass, in their order, so --help or --version stops at once, but an
// earlier bad option has already exited with 2: talvane --bogus --help prints an error, not the
// usage. The simulation settings and vendor libraries are loaded next. Only then do
// --check-config, --require-real or the chosen front end run, so each of them sees the libraries
// actually found.
int main(int argc, char** argv) {
    // Past a file size limit a write must fail (the log keeps its lines and says so) rather
    // than end the station's night.
    // Standard output or error closed under us (`talvane --headless | head`) stops the echo,
    // never the station.
    talvane::IgnoreWriteFailureSignals();
    bool headless = false;
    bool quiet = false;
    std::string simFile;
    bool checkConfig = false;
    bool strict = false;
    bool requireReal = false;
    std::string configFile;
    auto wheel = talvane::SimulatedBackends::Wheel::Simulated;
    std::string fliLibrary;
    std::string boardLibrary;
    std::string usbLibrary;
    std::string commandLine;
    std::vector<std::string> words;
    std::chrono::milliseconds suiteWait{0};
    // Index 0, the program path, skips the option tests. Every recognised option ends its pass
    // with continue or a return, so only plain words and the path fall through to commandLine and
    // words.
    for (int i = 0; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i > 0) {
            if (arg == "--help" || arg == "-h") {
                std::fputs(kUsage, stdout);
                return 0;
            }
            if (arg == "--version") {
                std::printf("%s %s\n", talvane::ProgramName(), talvane::VersionText().c_str());
                return 0;
            }
            if (arg == "--headless") {
                headless = true;
                continue;
            }
            if (arg == "--require-real") {
                requireReal = true;
                continue;
            }
            if (arg == "--quiet") {
                quiet = true;
                continue;
            }
            // Only these two spellings are recognised; --wheel=other falls through to the
            // unknown-option test and exits 2. The last wheel option on the line wins,
            // --fli-library included.
            if (arg == "--wheel=fli" || arg == "--wheel=sim") {
                wheel = arg == "--wheel=fli" ? talvane::SimulatedBackends::Wheel::Fli
                                             : talvane::SimulatedBackends::Wheel::Simulated;
                continue;
            }
            bool libraryOption = false;
            // The pair's second member points at the string to fill, so one loop serves all three
            // prefixes. A prefix with nothing after it, as in --board-library=, exits 2. When an
            // option is given twice, the later path replaces the earlier one.
            for (auto [option, path] : {std::pair{"--fli-library=", &fliLibrary}, std::pair{"--board-library=", &boardLibrary},
                                        std::pair{"--usb-library=", &usbLibrary}}) {
                const std::string_view name = option;
                if (arg.rfind(name, 0) != 0) continue;
                *path = arg.substr(name.size());
                if (path->empty()) {
                    std::fprintf(stderr, "talvane: %s needs the path of the library\n", option);
                    return 2;
                }
                // A wheel library given is a wheel wanted.
                if (path == &fliLibrary) wheel = talvane::SimulatedBackends::Wheel::Fli;
                libraryOption = true;
            }
            if (libraryOption) continue;
            if (arg == "--wait-for-suite" || arg.rfind("--wait-for-suite=", 0) == 0) {
                // The bare form takes the default. The = form parses the text after its
                // 17-character prefix, so --wait-for-suite= with nothing after it, or
                // --wait-for-suite=2m, exits 2. --wait-for-suite=0 leaves the same zero wait as
                // giving no option.
                const auto seconds = arg == "--wait-for-suite" ? std::optional<long>{talvane::kDefaultSuiteWait.count()}
                                                               : parseSeconds(arg.substr(17));
                if (!seconds) {
                    std::fprintf(stderr, "talvane: %s needs a whole number of seconds\n", arg.c_str());
                    return 2;
                }
                suiteWait = std::chrono::seconds{*seconds};
                continue;
            }
            if (arg == "--sim") {
                // --sim takes the next word whatever it is, even one starting with --; when it is
                // the last word on the line, the program exits 2.
                if (i + 1 >= argc) {
                    std::fputs("talvane: --sim needs a file name\n", stderr);
                    return 2;
                }
                simFile = argv[++i];
                continue;
            }
            if (arg == "--strict") {
                strict = true;
                continue;
            }
            if (arg == "--check-config") {
                checkConfig = true;
                // The file is optional: the next word is taken only when isFileArgument accepts
                // it. So in --check-config --strict, --strict stays an option and configFile stays
                // empty, which selects the file start-up would read.
                if (i + 1 < argc && isFileArgument(argv[i + 1])) configFile = argv[++i];
                continue;
            }
            // Any other word with the -- prefix is refused here, before it can reach the plain
            // words.
            if (arg.rfind("--", 0) == 0) {
                std::fprintf(stderr, "talvane: unknown option %s (see talvane --help)\n", arg.c_str());
                return 2;
            }
        }
        // The start-up delay is looked for in the whole command line, program path included.
        if (!commandLine.empty()) commandLine += ' ';
        commandLine += arg;
        words.push_back(arg);
    }
    // This is checked after the whole line is read, so --strict may come before or after
    // --check-config.
    if (strict && !checkConfig) {
        std::fputs("talvane: --strict goes with --check-config\n", stderr);
        return 2;
    }
    // Which plain words go unused is decided from the collected list, program path included. Each
    // such word is reported, and start-up goes on.
    for (const std::string& word : talvane::UnusedCommandWords(words))
        std::fprintf(stderr, "talvane: ignored unrecognised word on the command line: \"%s\" (see talvane --help)\n",
                     word.c_str());

    talvane::SimulationSettings simulation;
    std::string simulationUsed;
    // A faulty simulation file stops the run here with 2, before any library is loaded; its errors
    // have already been printed.
    if (!loadSimulation(simFile, simulation, simulationUsed)) return 2;
    talvane::SimulatedBackends backends(simulation, talvane::systemClock(), wheel, simulationUsed, fliLibrary);
    // What cannot be loaded is said on standard error too: with the window, before it opens
    // (headless, the start-up lines go there anyway).
    std::string libraryMissing;
    // Whether a library is loaded depends on the named path and on whether a simulation file was
    // read. An empty name means no load, and useBoardLibrary is not called.
    if (const std::string board = talvane::BoardLibraryToLoad(boardLibrary, !simulationUsed.empty()); !board.empty()) {
        talvane::BoardLibrary loaded = talvane::loadBoardLibrary(board);
        // A load that is not real is still handed to the backends with its detail; only the
        // message line is kept aside here. The USB line appends to it, so both reach standard
        // error together.
        if (!loaded.real) libraryMissing = "talvane: Board: missing (" + loaded.detail + ")\n";
        backends.useBoardLibrary(std::move(loaded));
    }
    if (const std::string usb = talvane::UsbLibraryToLoad(usbLibrary, !simulationUsed.empty()); !usb.empty()) {
        talvane::UsbLibrary loaded = talvane::loadUsbLibrary(usb);
        if (!loaded.real) libraryMissing += "talvane: USB shutters and relays: missing (" + loaded.detail + ")\n";
        backends.useUsbLibrary(std::move(loaded));
    }
    // --check-config returns before --require-real and before any front end, so it never opens a
    // window and --headless has no effect on it. Its return value is the exit status.
    if (checkConfig) return talvane::CheckControlFile(configFile, backends, stdout, strict);
    // This runs after both libraries were offered, so its verdict covers what was actually loaded.
    // A non-empty refusal is printed as it is, and the program exits 1.
    if (requireReal) {
        if (const std::string refusal = talvane::RequireRealCheck(backends); !refusal.empty()) {
            std::fputs(refusal.c_str(), stderr);
            return 1;
        }
    }

#ifdef TALVANE_HAVE_GUI
    // Without a display the window cannot open, so the run falls back to headless and says so;
    // --quiet still applies then.
    if (!headless && !hasDisplay()) {
        std::fputs("talvane: no display found; running headless\n", stderr);
        headless = true;
    }
    // --quiet has no effect on this path. The value InitInstance returns is the exit status.
    if (!headless) {
        std::fputs(libraryMissing.c_str(), stderr);
        auto frontEnd = talvane::makeQtFrontEnd(argc, argv);
        talvane::CTalvaneApp app(*frontEnd, backends);
        app.setSuiteWait(suiteWait);
        return app.InitInstance(commandLine);
    }
#elif defined(TALVANE_HAVE_WIN32_GUI)
    // Windows always has a desktop to show the window on.
    if (!headless) {
        std::fputs(libraryMissing.c_str(), stderr);
        auto frontEnd = talvane::makeWin32FrontEnd();
        talvane::CTalvaneApp app(*frontEnd, backends);
        app.setSuiteWait(suiteWait);
        return app.InitInstance(commandLine);
    }
#else
    // In a build with neither window this is only a note; the run continues headless below.
    if (!headless) std::fputs("talvane: built without a window; running headless\n", stderr);
#endif
    // This is called before CTalvaneApp is constructed and run, so any thread the app starts
    // inherits the block. The echo flag passed next is the inverse of --quiet.
    talvane::HeadlessFrontEnd::blockTerminationSignals();
    talvane::HeadlessFrontEnd frontEnd(!quiet);
    talvane::CTalvaneApp app(frontEnd, backends);
    app.setSuiteWait(suiteWait);
    return app.InitInstance(commandLine);
}
