#include "app/check_config.h"

#include "app/channel_check.h"
#include "app/station_backends.h"
#include "suite/version.h"
#include "config/control_file.h"
#include "config/keyword_table.h"
#include "config/station_settings.h"
#include "config/value_checks.h"
#include "daq/daq_board.h"
#include "log/station_log.h"
#include "platform/operator_prompt.h"

namespace talvane {

namespace {

// Shows each box in start-up's terminal form and counts errors and warnings for the verdict.
class CountingPrompt : public OperatorPrompt {
public:
    explicit CountingPrompt(std::FILE* out) : printer_(out), out_(out) {}
    int show(const std::string& text, const std::string& caption, PromptIcon icon,
             PromptButtons buttons = PromptButtons::Ok,
             std::optional<std::chrono::milliseconds> timeout = std::nullopt) override {
        if (icon == PromptIcon::Error) ++errors;
        if (icon == PromptIcon::Warning) ++warnings;
        return printer_.show(text, caption, icon, buttons, timeout);
    }
    // A box the verdict does not count: start-up's closing words on a refusal already counted.
    void showUncounted(const std::string& text, PromptIcon icon) {
        printer_.show(text, ProgramName(), icon, PromptButtons::Ok, std::nullopt);
    }
    // One more line of the box shown last, in its indent.
    void addLine(const std::string& text) { std::fprintf(out_, "%s%s\n", kPromptIndent, text.c_str()); }

    int errors = 0;
    int warnings = 0;

private:
    StderrPrompt printer_;
    std::FILE* out_;
};

std::string counted(int n, const char* what) {
    return std::to_string(n) + " " + what + (n == 1 ? "" : "s");
}

// Prints every message start-up would show, then what a check adds; true when start-up
// would go on with the file.
bool checkFile(const std::string& name, StationBackends& backends, CountingPrompt& prompt, std::FILE* out) {
    ControlParameters params;
    const auto unknownKeyword = [&](std::string_view word) {
        const std::vector<std::string_view> near = nearestKeywords(word);
        if (near.empty()) return;
        std::string text = "did you mean ";
        for (std::size_t i = 0; i < near.size(); ++i)
            text += (i == 0 ? "" : i + 1 == near.size() ? " or " : ", ") + ("\"" + std::string(near[i]) + "\"");
        prompt.addLine(text + "?");
    };
    if (!ReadControlFile(name, params, prompt, unknownKeyword)) {
        // A file that cannot be opened or read is told with the warning icon; it is the error
        // that refuses the file all the same.
        if (prompt.errors == 0 && prompt.warnings > 0) {
            --prompt.warnings;
            ++prompt.errors;
        }
        prompt.showUncounted(controlFileFailureText(name), PromptIcon::Error);
        return false;
    }
    for (const std::string& line : StationSettingsReport(params)) std::fprintf(out, "%s\n", line.c_str());
    // As at start-up: what would be real and what simulated for this station, and under a
    // piece behind a library, which file the system found for it.
    for (const BackendStatus& s : backends.describe(params)) {
        std::fprintf(out, "%s\n", s.line().c_str());
        if (const std::string where = s.libraryLine(); !where.empty()) std::fprintf(out, "    %s\n", where.c_str());
    }
    for (const std::string& line : ValueWarnings(params)) prompt.show(line, ProgramName(), PromptIcon::Warning);

    // The board start-up would open, and the same check of the channels against it. The
    // board's own log lines are not wanted here.
    StationLog quiet;
    DaqBoard board(backends.daqLibrary(params), quiet);
    board.InitDaqBoard();
    const int inputs = board.inputLineCount();
    const int outputs = board.outputLineCount();
    if (const int code = CheckChannelAssignments(params, inputs, outputs); code != 0) {
        if (inputs != 0 || outputs != 0) {
            prompt.show(ChannelCheckFailureText(code) + "\nExiting", ProgramName(), PromptIcon::Error);
            prompt.addLine(ChannelCheckCulpritText(params, inputs, outputs));
            return false;
        }
        prompt.show(kNoBoardWarning, ProgramName(), PromptIcon::Warning);
    }
    std::fprintf(out, "Talvane log will be written every %d msec\n", EffectiveLogWriteFreq(params.LogWriteFreq));
    return true;
}

}  // namespace

int CheckControlFile(const std::string& fileName, StationBackends& backends, std::FILE* out, bool strict) {
    const std::string name = fileName.empty() ? LocateControlFile() : fileName;
    CountingPrompt prompt(out);
    const bool started = checkFile(name, backends, prompt, out);
    const bool accepted = started && !(strict && prompt.warnings > 0);
    // Last of all, so that it is the line a reader or a script finds at the end.
    std::string verdict = !started                 ? "refused"
                          : !accepted              ? "refused, its warnings count with --strict"
                          : prompt.warnings > 0 ? "accepted with " + counted(prompt.warnings, "warning")
                                                   : "accepted";
    std::fprintf(out, "Verdict on %s: %s (%s, %s)\n", name.c_str(), verdict.c_str(),
                 counted(prompt.errors, "error").c_str(), counted(prompt.warnings, "warning").c_str());
    std::fflush(out);
    return accepted ? 0 : 1;
}

std::string RequireRealCheck(const StationBackends& backends) {
    RecordingPrompt silent;
    ControlParameters params;
    if (!ReadControlFile(LocateControlFile(), params, silent)) return {};
    return RequireRealRefusal(backends.describe(params));
}

}  // namespace talvane
