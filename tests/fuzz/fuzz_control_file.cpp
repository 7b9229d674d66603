// Reads arbitrary bytes as a control file and checks that the record stays sound: the
// shutter and relay tables within their four entries and names, and the settings report
// formattable.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "config/control_file.h"
#include "config/station_settings.h"
#include "platform/operator_prompt.h"

namespace {

// Answers every prompt at once with kPromptOk and shows nothing, so any prompt the reader raises
// never waits for an operator.
class DiscardingPrompt : public talvane::OperatorPrompt {
public:
    int show(const std::string&, const std::string&, talvane::PromptIcon, talvane::PromptButtons,
             std::optional<std::chrono::milliseconds>) override {
        return talvane::kPromptOk;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    talvane::ControlParameters params;
    DiscardingPrompt prompt;
    // The string_view carries the size, so the bytes need no terminating zero, and an empty input
    // is read as empty text.
    talvane::ReadControlFileText(std::string_view(reinterpret_cast<const char*>(data), size), params, prompt);

    const auto& shutters = params.ShutterName;
    // __builtin_trap stops the process, and the fuzzer keeps the input as a crash.
    if (shutters.count < 0 || shutters.count > talvane::kMaxShutters) __builtin_trap();
    for (int i = 0; i < shutters.count; ++i) {
        const auto& s = shutters.entries[static_cast<std::size_t>(i)];
        // Only the first count entries are checked: each needs a name of 1 to kMaxDeviceNameLength
        // characters and a serial number of at least 1.
        if (s.name.empty() || s.name.size() > talvane::kMaxDeviceNameLength || s.serialNumber < 1) __builtin_trap();
    }
    const auto& relays = params.RelayName;
    if (relays.count < 0 || relays.count > talvane::kMaxRelays) __builtin_trap();
    for (int i = 0; i < relays.count; ++i) {
        const auto& r = relays.entries[static_cast<std::size_t>(i)];
        // A relay number must lie in 0 to 3, one of the four relays of a board.
        if (r.name.empty() || r.name.size() > talvane::kMaxDeviceNameLength || r.relayNumber < 0 ||
            r.relayNumber > 3)
            __builtin_trap();
    }
    (void)talvane::StationSettingsReport(params);
    return 0;
}
