#include "app/check_config.h"

#include "app/channel_check.h"
#include "app/station_backends.h"
#include "suite/version.h"
#include "config/control_file.h"
#include "config/station_settings.h"
#include "daq/daq_board.h"
#include "log/station_log.h"
#include "platform/operator_prompt.h"

namespace talvane {

int CheckControlFile(const std::string& fileName, StationBackends& backends, std::FILE* out) {
    const std::string name = fileName.empty() ? LocateControlFile() : fileName;
    StderrPrompt printer(out);
    OperatorPrompt& prompt = printer;
    ControlParameters params;
    if (!ReadControlFile(name, params, prompt)) {
        prompt.show(controlFileFailureText(name), ProgramName(), PromptIcon::Error);
        return 1;
    }
    for (const std::string& line : StationSettingsReport(params)) std::fprintf(out, "%s\n", line.c_str());
    // As at start-up: what would be real and what simulated for this station, and under a
    // piece behind a library, which file the system found for it.
    for (const BackendStatus& s : backends.describe(params)) {
        std::fprintf(out, "%s\n", s.line().c_str());
        if (const std::string where = s.libraryLine(); !where.empty()) std::fprintf(out, "    %s\n", where.c_str());
    }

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
            return 1;
        }
        prompt.show(kNoBoardWarning, ProgramName(), PromptIcon::Warning);
    }
    std::fprintf(out, "Talvane log will be written every %d msec\n", EffectiveLogWriteFreq(params.LogWriteFreq));
    return 0;
}

std::string RequireRealCheck(const StationBackends& backends) {
    RecordingPrompt silent;
    ControlParameters params;
    if (!ReadControlFile(LocateControlFile(), params, silent)) return {};
    return RequireRealRefusal(backends.describe(params));
}

}  // namespace talvane
