#include "app/check_config.h"

#include "config/control_file.h"
#include "config/station_settings.h"
#include "platform/operator_prompt.h"

namespace talvane {

int CheckControlFile(const std::string& fileName, std::FILE* out) {
    const std::string name = fileName.empty() ? LocateControlFile() : fileName;
    StderrPrompt printer(out);
    OperatorPrompt& prompt = printer;
    ControlParameters params;
    if (!ReadControlFile(name, params, prompt)) {
        prompt.show(controlFileFailureText(name), "Talvane", PromptIcon::Error);
        return 1;
    }
    for (const std::string& line : StationSettingsReport(params)) std::fprintf(out, "%s\n", line.c_str());
    std::fprintf(out, "Talvane log will be written every %d msec\n", EffectiveLogWriteFreq(params.LogWriteFreq));
    return 0;
}

}  // namespace talvane
