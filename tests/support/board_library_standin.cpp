// A stand-in for the board's vendor library, loaded by path in the tests (a shared object on
// Linux, a DLL under wine) exactly as a station's library would be: it exports the vendor's
// names with the vendor's argument orders (vendor/open_layers_calls.h, checked below) and
// answers from the simulated station's own board, so that a station run through it must give
// the same replies as the built-in simulation.
//
// Its board is wired by the station's control file (the one Talvane reads, from the working
// directory) and set up by "TalvaneBoardStandIn.txt" there, in the simulation file's format
// (no file: the built-in defaults; "board none": enumeration finds no board). Built with
// TALVANE_STANDIN_WITHOUT_GET_CHANNEL_FILTER it lacks olDaGetChannelFilter, as a library of
// another version might. Never installed.

#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <vector>

#include "config/control_file.h"
#include "platform/clock.h"
#include "platform/operator_prompt.h"
#include "sim/simulated_station.h"
#include "sim/simulation_settings.h"
#include "vendor/open_layers_calls.h"

#ifdef _WIN32
// Marks each export visible to the loader by name, with dllexport on Windows and default
// visibility elsewhere.
#define STANDIN_EXPORT __declspec(dllexport)
#else
#define STANDIN_EXPORT __attribute__((visibility("default")))
#endif
// C linkage keeps the names unmangled; each export returns the vendor Status using the
// TALVANE_OL_CALL calling convention.
#define STANDIN_API extern "C" STANDIN_EXPORT talvane::oldaapi::Status TALVANE_OL_CALL
#ifdef TALVANE_STANDIN_WITHOUT_GET_CHANNEL_FILTER
// This form has no export attribute, so olDaGetChannelFilter is built but not marked for export.
#define STANDIN_API_GET_CHANNEL_FILTER extern "C" talvane::oldaapi::Status TALVANE_OL_CALL
#else
#define STANDIN_API_GET_CHANNEL_FILTER STANDIN_API
#endif

using namespace talvane;
using namespace talvane::oldaapi;

namespace {

// A relative name, so it is looked up in the working directory, as the control file is.
constexpr const char* kSettingsFile = "TalvaneBoardStandIn.txt";

// The control file's messages are the station's to show, not the stand-in's.
class SilentPrompt : public OperatorPrompt {
public:
    // Answers every prompt with OK without showing anything.
    int show(const std::string&, const std::string&, PromptIcon, PromptButtons,
             std::optional<std::chrono::milliseconds>) override {
        return kPromptOk;
    }
};

// Builds the simulated station once, under call_once, so concurrent first calls share one board;
// settings come from the file when it exists, otherwise the defaults; the control file found from
// the working directory wires the board; the station lives until the process ends.
DaqLibrary& board() {
    static std::once_flag once;
    static std::unique_ptr<SimulatedStation> station;
    std::call_once(once, [] {
        SimulationSettings settings;
        if (std::filesystem::exists(kSettingsFile)) {
            std::vector<std::string> errors;
            loadSimulationFile(kSettingsFile, settings, errors);
            // Each settings error goes to stderr, and loading still goes on with the settings that
            // were read.
            for (const std::string& e : errors) std::fprintf(stderr, "board stand-in: %s: %s\n", kSettingsFile, e.c_str());
        }
        ControlParameters params;
        SilentPrompt prompt;
        // The result is not checked, so a faulty control file still yields a station from whatever
        // parameters were filled.
        ReadControlFile(LocateControlFile(), params, prompt);
        station = makeSimulatedStation(settings, params, systemClock());
    });
    return station->daq();
}

// Board ids travel as the pointer value of a Handle and back unchanged; id 3 becomes handle 0x3
// and returns 3, and id 0 becomes a null handle.
Handle handle(std::uint32_t id) { return reinterpret_cast<Handle>(static_cast<std::uintptr_t>(id)); }
std::uint32_t id(Handle h) { return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(h)); }
// The board's status code is passed through as the vendor's Status unchanged; 0 is success, as the
// version calls test.
Status status(DaqStatus s) { return static_cast<Status>(s); }
int integer(Uint value) { return static_cast<int>(value); }

// snprintf truncates to size-1 characters and terminates the text, so "1.23" with size 4 becomes
// "1.2"; a null buffer or zero size writes nothing.
void copyText(const std::string& text, char* buffer, Uint size) {
    if (buffer != nullptr && size > 0) std::snprintf(buffer, size, "%s", text.c_str());
}

}  // namespace

// The board's callback result comes from whether the C callback returned nonzero, and the user
// value is passed back untouched.
STANDIN_API olDaEnumBoards(BoardCallback callback, User user) {
    return status(board().enumBoards([&](const std::string& name, const std::string& driver) {
        return callback(name.c_str(), driver.c_str(), user) != 0;
    }));
}
// A null name is passed as an empty one, and *device is written whatever the status, so device
// must not be null.
STANDIN_API olDaInitialize(const char* name, Handle* device) {
    DaqDevice d = 0;
    const DaqStatus s = board().initBoard(name != nullptr ? name : "", d);
    *device = handle(d);
    return status(s);
}
STANDIN_API olDaTerminate(Handle device) { return status(board().terminateBoard(id(device))); }
// The text is copied only when the status is 0.
STANDIN_API olDaGetVersion(char* text, Uint size) {
    std::string version;
    const DaqStatus s = board().getVersion(version);
    if (s == 0) copyText(version, text, size);
    return status(s);
}
STANDIN_API olDaGetDriverVersion(Handle device, char* text, Uint size) {
    std::string version;
    const DaqStatus s = board().getDriverVersion(id(device), version);
    if (s == 0) copyText(version, text, size);
    return status(s);
}
// Always returns 0 and writes the board's text for any code.
STANDIN_API olDaGetErrorString(Status code, char* text, Uint size) {
    copyText(board().errorText(static_cast<DaqStatus>(code)), text, size);
    return 0;
}
STANDIN_API olDaEnumSubSystems(Handle device, SubsystemCallback callback, User user) {
    return status(board().enumSubsystems(id(device), [&](const std::string& name, int type, int element) {
        return callback(name.c_str(), static_cast<Uint>(type), static_cast<Uint>(element), user) != 0;
    }));
}
// As with olDaInitialize, *subsystem is written even when the call fails.
STANDIN_API olDaGetDASS(Handle device, Uint type, Uint element, Handle* subsystem) {
    DaqSubsystem s = 0;
    const DaqStatus result = board().getDASS(id(device), integer(type), integer(element), s);
    *subsystem = handle(s);
    return status(result);
}
// Releasing a subsystem has nothing to undo on the board and always succeeds.
STANDIN_API olDaReleaseDASS(Handle) { return 0; }
// *value is in-out: it is read before the call and written back after it.
STANDIN_API olDaGetSSCaps(Handle subsystem, Uint capability, Uint* value) {
    int v = static_cast<int>(*value);
    const DaqStatus s = board().getSSCaps(id(subsystem), integer(capability), v);
    *value = static_cast<Uint>(v);
    return status(s);
}
STANDIN_API olDaEnumSSCaps(Handle subsystem, Uint capability, CapCallback callback, User user) {
    return status(board().enumSSCaps(id(subsystem), integer(capability), [&](int cap, double first, double second) {
        return callback(static_cast<Uint>(cap), first, second, user) != 0;
    }));
}
STANDIN_API olDaSetDataFlow(Handle s, Uint v) { return status(board().setDataFlow(id(s), integer(v))); }
STANDIN_API olDaSetChannelType(Handle s, Uint v) { return status(board().setChannelType(id(s), integer(v))); }
STANDIN_API olDaSetEncoding(Handle s, Uint v) { return status(board().setEncoding(id(s), integer(v))); }
STANDIN_API olDaSetRange(Handle s, double maximum, double minimum) {
    return status(board().setRange(id(s), maximum, minimum));
}
STANDIN_API olDaGetRange(Handle s, double* maximum, double* minimum) {
    // Both pointers are written, so neither may be null.
    return status(board().getRange(id(s), *maximum, *minimum));
}
STANDIN_API olDaSetChannelFilter(Handle s, Uint channel, double hertz) {
    return status(board().setFilterCutoff(id(s), integer(channel), hertz));
}
STANDIN_API_GET_CHANNEL_FILTER olDaGetChannelFilter(Handle s, Uint channel, double* hertz) {
    return status(board().getFilterCutoff(id(s), integer(channel), *hertz));
}
STANDIN_API olDaConfig(Handle s) { return status(board().config(id(s))); }
// The vendor order puts the value before the channel and gain, while the board takes channel,
// gain, value.
STANDIN_API olDaGetSingleValue(Handle s, Value* value, Uint channel, double gain) {
    return status(board().getSingleValue(id(s), integer(channel), gain, *value));
}
STANDIN_API olDaPutSingleValue(Handle s, Value value, Uint channel, double gain) {
    return status(board().putSingleValue(id(s), integer(channel), gain, value));
}
STANDIN_API olDaSetCTMode(Handle s, Uint v) { return status(board().setCTMode(id(s), integer(v))); }
STANDIN_API olDaSetClockSource(Handle s, Uint v) { return status(board().setClockSource(id(s), integer(v))); }
STANDIN_API olDaSetPulseType(Handle s, Uint v) { return status(board().setPulseType(id(s), integer(v))); }
STANDIN_API olDaSetCascadeMode(Handle s, Uint v) { return status(board().setCascadeMode(id(s), integer(v))); }
STANDIN_API olDaSetGateType(Handle s, Uint v) { return status(board().setGateType(id(s), integer(v))); }
STANDIN_API olDaSetClockFrequency(Handle s, double hertz) { return status(board().setClockFrequency(id(s), hertz)); }
STANDIN_API olDaSetExternalClockDivider(Handle s, Uint divider) {
    return status(board().setExternalClockDivider(id(s), integer(divider)));
}
STANDIN_API olDaSetPulseWidth(Handle s, double percent) { return status(board().setPulseWidth(id(s), percent)); }
STANDIN_API olDaGetClockFrequency(Handle s, double* hertz) { return status(board().getClockFrequency(id(s), *hertz)); }
STANDIN_API olDaGetPulseWidth(Handle s, double* percent) { return status(board().getPulseWidth(id(s), *percent)); }
// Start and stop apply to the counter/timer subsystem.
STANDIN_API olDaStart(Handle s) { return status(board().startCT(id(s))); }
STANDIN_API olDaStop(Handle s) { return status(board().stopCT(id(s))); }

// Every export has the type the loader calls it through.
#define STANDIN_SAME_TYPE(name, arguments) \
    static_assert(std::is_same_v<decltype(&::name), talvane::oldaapi::name##Fn>, #name);
// For each call in the vendor list, static_assert checks that the export's pointer type equals the
// matching name##Fn type, so a wrong argument list or calling convention fails the build and names
// the call.
TALVANE_OPEN_LAYERS_CALLS(STANDIN_SAME_TYPE)
#undef STANDIN_SAME_TYPE
