/*
 * Turns talvane-peer's arguments into Options and a list of steps. Arguments are read left to
 * right, and each value-taking option consumes the next argument. The first word that is not an
 * option starts the step words; after that, dash-led words count as step text. Steps are put
 * together in a fixed order whatever the order of the arguments: the script's steps, then each -e
 * step, then one step from the leftover words.
 */
#include "tools/peer_command_line.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <utility>

#include "tools/kill_self.h"

namespace talvane::peer {

namespace {

// Reads a step file line by line, keeping only the lines isStepLine accepts; an unreadable file is
// a usage error, and a parse error is rethrown with the path and the 1-based line number in front.
std::vector<Step> readScript(const std::string& path) {
    std::ifstream file(path);
    if (!file) throw UsageError("cannot read " + path);
    std::vector<Step> steps;
    int line = 0;
    for (std::string text; std::getline(file, text);) {
        ++line;
        if (!isStepLine(text)) continue;
        try {
            const std::string where = path + ":" + std::to_string(line);
            steps.push_back(parseStep(text, where));
        } catch (const UsageError& e) {
            throw UsageError(path + ":" + std::to_string(line) + ": " + e.what());
        }
    }
    return steps;
}

}  // namespace

Options parseCommandLine(int argc, char** argv, bool* help) {
    Options o;
    std::vector<std::string> extra;
    std::vector<Step> fromE;
    std::string script;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Consumes the following argument and advances i; an option given last with no value is a
        // usage error.
        const auto value = [&]() -> std::string {
            if (i + 1 >= argc) throw UsageError(arg + " needs a value");
            return argv[++i];
        };
        // Help returns at once with the Options filled so far; arguments after it are not checked.
        if (arg == "--help" || arg == "-h") {
            *help = true;
            return o;
        } else if (arg == "--as") {
            o.self = parseProcess(value());
            if (o.self > 4) throw UsageError("--as takes a process 0 to 4");
        } else if (arg == "--create") {
            o.create = true;
        } else if (arg == "--size") {
            o.size = parseInt32(value());
            if (o.size <= 0) throw UsageError("--size must be positive");
        } else if (arg == "--area") {
            o.area = value();
        } else if (arg == "--timeout") {
            o.timeoutMs = static_cast<int>(parseInteger(value()));
        } else if (arg == "--site") {
            const std::string site = value();
            const std::size_t comma = site.find(',');
            if (comma == std::string::npos) throw UsageError("--site takes LAT,LON");
            o.siteLatitude = parseReal(site.substr(0, comma));
            o.siteLongitude = parseReal(site.substr(comma + 1));
            if (std::fabs(o.siteLatitude) > 90.0) throw UsageError("--site latitude outside -90..90");
        } else if (arg == "--script") {
            script = value();
        } else if (arg == "-e") {
            // Each -e step is labelled by its position among the -e options ("-e 1", "-e 2") for
            // its error messages.
            fromE.push_back(parseStep(value(), "-e " + std::to_string(fromE.size() + 1)));
        } else if (arg == "--cleanup") {
            o.cleanup = true;
        } else if (arg == "--die-at" || arg.rfind("--die-at=", 0) == 0) {
            // Both "--die-at VALUE" and "--die-at=VALUE" are accepted; substr(9) drops the nine
            // characters of "--die-at=".
            const std::string point = arg == "--die-at" ? value() : arg.substr(9);
            static const std::pair<const char*, DiePoint> points[] = {{"before-lock", DiePoint::BeforeLock},
                                                                      {"mid-write", DiePoint::MidWrite},
                                                                      {"mid-link", DiePoint::MidLink},
                                                                      {"after-queue", DiePoint::AfterQueue},
                                                                      {"waiting", DiePoint::Waiting},
                                                                      {"compact-copied", DiePoint::CompactCopied},
                                                                      {"compact-linked", DiePoint::CompactLinked},
                                                                      {"compact-moved", DiePoint::CompactMoved},
                                                                      {"compact-before-nextfree",
                                                                       DiePoint::CompactBeforeNextFree}};
            const auto it = std::find_if(std::begin(points), std::end(points),
                                         [&](const auto& p) { return point == p.first; });
            if (it == std::end(points))
                throw UsageError("--die-at takes before-lock, mid-write, mid-link, after-queue, waiting, "
                                 "compact-copied, compact-linked, compact-moved or compact-before-nextfree");
            // Checked here so that an unsupported platform gets a usage error now rather than an
            // abort inside KillSelfAsleepIn later.
            if (it->second == DiePoint::Waiting && !CanKillSelfAsleepIn())
                throw UsageError("--die-at=waiting is Linux only: it finds the waiting thread in /proc");
            o.dieAt = it->second;
        } else if (arg.size() > 1 && arg[0] == '-' && extra.empty()) {
            throw UsageError("unknown option " + arg);
        } else {
            extra.push_back(arg);
        }
    }
    // A script of "-" only marks the steps as coming from input; when --script is given twice,
    // only the last value is kept.
    if (script == "-") {
        o.stepsFromInput = true;
    } else if (!script.empty()) {
        o.steps = readScript(script);
    }
    o.steps.insert(o.steps.end(), fromE.begin(), fromE.end());
    if (!extra.empty()) {
        std::string text;
        for (const std::string& word : extra) {
            // Words given separately by the shell are joined back; quote those with blanks.
            const bool quote = word.find_first_of(" \t") != std::string::npos;
            text += (text.empty() ? "" : " ") + (quote ? "\"" + word + "\"" : word);
        }
        // All leftover words make one step together, not one step per word.
        o.steps.push_back(parseStep(text, "command line"));
    }
    return o;
}

}  // namespace talvane::peer
