/*
 * Describes a fixed set of operations for people and tools: for each one its sender, its parameter
 * fields (name, byte offset, type, help text, named values), what is done with it, the reply, and
 * any later completion with its fields and error meanings. Lookups are linear scans: FindOperation
 * by number, FindField by folded name. FieldValueText turns what a user typed into the number text
 * that a field accepts, trying named values first. DescribeFields reads a message back through the
 * same offsets, types and repeat counts.
 */
#include "messaging/operation_table.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <iterator>

namespace talvane {

namespace {

using F = FieldType;

// Named values for fields. FieldValueText matches them after folding, so "Close" or "CLOSE"
// becomes "1".
constexpr ValueName kFilterKinds[] = {{"changer", 1}, {"wheel", 2}};
constexpr ValueName kSceneTargets[] = {{"laser", 0}, {"sky", 1}};
constexpr ValueName kExtenderPositions[] = {{"in", 0}, {"out", 1}};
constexpr ValueName kOpenClose[] = {{"open", 0}, {"close", 1}};

constexpr OpField kFilterParams[] = {
    {"kind", opfield::kFilterKind, F::Int32,
     "1 the filter mechanism (changer or colour wheel, by FilterType); 2 a colour wheel request, refused as a "
     "program error",
     kFilterKinds, "1"},
    {"value", opfield::kFilterCode, F::Int32,
     "filter code: FilterType 2: 1 630 nm, 2 732 nm; FilterType 3: 0 557 nm, 1 630 nm, 3 open; FilterType 4: the "
     "wheel position"},
};

constexpr OpField kPointingParams[] = {
    {"az", opfield::kPointingAzimuth, F::Double, "azimuth, degrees, station terms"},
    {"ze", opfield::kPointingZenith, F::Double, "zenith angle, degrees, station terms"},
};

constexpr OpField kPointingCompletion[] = {
    {"azIterations", 0, F::Double, "azimuth iterations used"},
    {"zeIterations", 8, F::Double, "zenith iterations used"},
    {"azimuth", 16, F::Double, "station azimuth reached, degrees"},
    {"zenith", 24, F::Double, "station zenith angle reached, degrees"},
};

// Only 0 means laser and any other value means sky; "sky" maps to 1, but 5 would also select sky.
constexpr OpField kSceneParams[] = {{"target", 0, F::Int32, "0 laser, any other value sky", kSceneTargets}};
constexpr OpField kExtenderParams[] = {
    {"position", 0, F::Int32, "0 in (visible), any other value out (infrared)", kExtenderPositions}};
constexpr OpField kShutterParams[] = {
    {"index", 0, F::Int32, "shutter index in the control file's order; -1 the interferometer shutter"},
    {"state", 4, F::Int32, "0 open, any other value close", kOpenClose},
};
constexpr OpField kRelayParams[] = {
    {"index", 0, F::Int32, "relay index in the control file's order"},
    {"state", 4, F::Int32, "0 open, any other value close", kOpenClose},
};
constexpr OpField kSetupFpiParams[] = {
    {"home", opfield::kSetupFpiHome, F::Int32, "1 homes the SkyScan head (with paramCount at least 1 and PHType not 0)"}};
constexpr OpField kDigitalInReply[] = {
    {"inputs", opfield::kDigitalInWord, F::Int32, "every digital input as one word"}};
constexpr OpField kDigitalOutParams[] = {
    {"bit", opfield::kDigitalOutBit, F::Int32, "output line"},
    {"polarity", opfield::kDigitalOutPolarity, F::Int32, "1 gives output polarity 0, any other value polarity 1"},
    {"width", opfield::kDigitalOutWidth, F::Int32, "pulse width in ms; 0 or less sets a level instead"},
};
// A worked header: part 1 that is also the last (0x81), selector 23 (0x1700) and 40 data bytes
// (0x280000) give 0x00281781.
constexpr OpField kLogDirectoryParams[] = {
    {"header", 0, F::Int32,
     "part header: bits 0-6 part number from 1, bit 7 last part, bits 8-15 selector, bits 16-31 data bytes"},
    {"data", 4, F::Text, "part data: the name pattern and the directory, each ended by a zero byte, split over the parts"},
};

// shutterName repeats 4 times with stride 8, so DescribeFields with elements 2 reads 8-byte texts
// at P+64 and P+72.
constexpr OpField kIdentifyReply[] = {
    {"version", 0, F::Int32, "program version number (163 is 1.63)"},
    {"pid", 4, F::Int32, "Talvane's process id"},
    {"buildStamp", 8, F::Int32, "build stamp of this build"},
    {"latitude", 24, F::Double, "stationLatitude"},
    {"longitude", 32, F::Double, "stationLongitude"},
    {"height", 40, F::Double, "stationHeight"},
    {"filterType", 48, F::Int32, "FilterType"},
    {"filtSlots", 52, F::Int32, "FiltSlots"},
    {"maxWaitFilt", 56, F::Int32, "MaxWait_Filt"},
    {"shutters", 60, F::Int32, "nS, the number of shutters (0 to 4)"},
    {"shutterName", 64, F::Text, "name of shutter i at P+64 + 8i, 7 characters and a zero byte", {}, {}, 4, 8},
    {"relays", 68, F::Int32,
     "nR, the number of relays (0 to 4), at P+68 + 8nS (so P+68 only without shutters); relay j's name at "
     "P+72 + 8nS + 8j"},
};

// aux repeats up to 12 floats, 4 bytes apart, from P+68; paramCount 14 means three are in use.
constexpr OpField kStateReply[] = {
    {"version", 0, F::Int32, "program version number"},
    {"digitalIn", 4, F::Int32, "bits 0-29 the digital inputs; bit 30 set for a SkyScan head"},
    {"dopplerShiftFSR", 8, F::Double, "DopplerShiftFSR"},
    {"azimuth", 16, F::Double, "station azimuth of the head, degrees"},
    {"zenith", 24, F::Double, "station zenith angle of the head, degrees"},
    {"temperature", 32, F::Float, "temperature"},
    {"pressure", 36, F::Float, "pressure"},
    {"latitude", 40, F::Double, "stationLatitude"},
    {"longitude", 48, F::Double, "stationLongitude"},
    {"height", 56, F::Double, "stationHeight"},
    {"station", 64, F::Int32, "stationNumber"},
    {"aux", 68, F::Float, "auxiliary channel values in slot order, as many as paramCount - 11", {}, {}, 12, 4},
};

constexpr OpField kPositionParams[] = {
    {"body", 0, F::Int32, "body code as the request gave it: 1 Mercury, 2 Venus, 4 Mars ... 9 Pluto, 10 Moon, 11 Sun"},
    {"time", 4, F::Int32, "the moment of the position, seconds since 1970 UTC"},
    {"azimuth", 16, F::Double, "the body's azimuth, degrees"},
    {"zenith", 24, F::Double, "the body's zenith angle, degrees"},
};

// Meanings of the error word in a completion, shown against the error values 0 and 1.
constexpr ValueName kMechanismErrors[] = {{"arrived", 0}, {"not arrived within the time limit", 1}};
constexpr ValueName kPointingErrors[] = {
    {"the move ended", 0}, {"SkyScan head: a motor fault, a query error or no end within the time limit", 1}};

// Shared texts, used by the many entries that take no parameters or reply nothing.
constexpr std::string_view kAnySender = "any process of the suite";
constexpr std::string_view kNothing = "None.";
constexpr std::string_view kNoAction = "None: the \"Received message\" line only.";

// The mechanism texts are shared by Filter, Scene and Extender, which reply and complete alike.
constexpr std::string_view kMechanismReply =
    "When the mechanism is already there: the request itself at once, to Dirvo (whoever asked), error 0.";
constexpr std::string_view kMechanismCompletion =
    "To Dirvo when the confirming input shows arrival or the time limit runs out; extra 0, paramCount 0.";

// Entries are positional: op, sender, parameters, action, reply, reply fields, completion,
// completion fields, error names. Omitted trailing members are empty. FindOperation returns the
// first entry with a given op, and OperationTable hands them out in this order. In the selector
// text, selector 0 becomes 100, then 10, then 1 after the two divisions, so only the program name
// remains.
constexpr OperationInfo kOperations[] = {
    {toInt(MessageOp::DirvoPosition),
     "Dirvo, answering the ephemeris request that Talvane sent it (op 1 to Dirvo with body, time, P+8 0 and "
     "paramCount 3)",
     kPositionParams, "Shows the time, azimuth and zenith angle of the answer in the window's reference fields.",
     kNothing},
    {toInt(MessageOp::NoOp), kAnySender, {}, kNoAction, kNothing},
    {toInt(MessageOp::Identify), kAnySender, {}, "Builds the identity payload.",
     "To the sender: error 0, extra 0, paramCount 9 + nS + nR (8-byte units up to the last relay name).",
     kIdentifyReply},
    {toInt(MessageOp::Filter), kAnySender, kFilterParams,
     "Kind 1 moves the filter changer or the colour wheel (by FilterType); kind 2 is logged as a program error. "
     "A filter code the changer does not have is logged and gets no reply.",
     kMechanismReply, {}, kMechanismCompletion, {}, kMechanismErrors},
    {toInt(MessageOp::PointingHead), kAnySender, kPointingParams,
     "Moves the pointing head; a later move takes over and the earlier request gets no reply.", kNothing, {},
     "To Dirvo when the move ends. SkyScan head: paramCount 0. Pulse-driven head: always error 0 (the "
     "iteration counts tell a move that ran out of iterations), paramCount 4 and the fields below.",
     kPointingCompletion, kPointingErrors},
    {toInt(MessageOp::Scene), kAnySender, kSceneParams, "Moves the scene selector.", kMechanismReply, {},
     kMechanismCompletion, {}, kMechanismErrors},
    {toInt(MessageOp::Shutter), kAnySender, kShutterParams, "Opens or closes a USB shutter or the interferometer shutter.",
     kNothing},
    {toInt(MessageOp::Relay), kAnySender, kRelayParams, "Switches a USB relay.", kNothing},
    {toInt(MessageOp::Extender), kAnySender, kExtenderParams, "Moves the optical extender.", kMechanismReply, {},
     kMechanismCompletion, {}, kMechanismErrors},
    {toInt(MessageOp::SetupCooler), kAnySender, {}, kNoAction, kNothing},
    {toInt(MessageOp::SetupLaser), kAnySender, {}, kNoAction, kNothing},
    {toInt(MessageOp::SetupPHDome), kAnySender, {}, kNoAction, kNothing},
    {toInt(MessageOp::SetupCamera), kAnySender, {}, kNoAction, kNothing},
    {toInt(MessageOp::SetupFPI), kAnySender, kSetupFpiParams, "Homes the SkyScan head when asked to.", kNothing},
    {toInt(MessageOp::SetupOther), kAnySender, {}, kNoAction, kNothing},
    {toInt(MessageOp::ShutdownCooler), kAnySender, {}, kNoAction, kNothing},
    {toInt(MessageOp::ShutdownLaser), kAnySender, {}, kNoAction, kNothing},
    {toInt(MessageOp::ShutdownPHDome), kAnySender, {}, kNoAction, kNothing},
    {toInt(MessageOp::ShutdownCamera), kAnySender, {}, kNoAction, kNothing},
    {toInt(MessageOp::ShutdownOther), kAnySender, {}, kNoAction, kNothing},
    {toInt(MessageOp::State), kAnySender, {},
     "Measures the inputs, the head's angles, temperature, pressure and the auxiliary channels, and logs them.",
     "To the sender: error 0, paramCount 11 + the number of auxiliary channels in use; extra as received.",
     kStateReply},
    {toInt(MessageOp::DigitalIn), kAnySender, {}, "Reads every digital input.",
     "To the sender: error 0, paramCount 1.", kDigitalInReply},
    {toInt(MessageOp::DigitalOut), kAnySender, kDigitalOutParams, "Sends a pulse, or sets a level when width is 0.",
     "Only when the output fails: to the sender, error the output's result code, everything else as received."},
    {toInt(MessageOp::LogClose), kAnySender, {}, "Closes the station log file.", kNothing},
    {toInt(MessageOp::LogOpen), kAnySender, {}, "Starts a new station log file.", kNothing},
    {toInt(MessageOp::LogDirectoryChange), kAnySender, kLogDirectoryParams,
     "Joins the parts; after the last, moves the log to the new directory and name pattern. The selector "
     "picks the parts of the new file's name: add 100 and divide by 10 while the result ends in 0 (twice at "
     "most); each digit of the code, in order, adds 1 the program name between underscores, 2 the local date "
     "and time, 3 the name text. Selector 23 gives Talvane_<time><name text>.txt, 2 Talvane_<time>.txt, 0 "
     "Talvane.txt.",
     kNothing},
};

// The same folding as in message_text.cpp; each file keeps its own copy in an anonymous namespace.
std::string squeeze(std::string_view s) {
    std::string out;
    for (const char c : s)
        if (!std::isspace(static_cast<unsigned char>(c)) && c != '_') out += static_cast<char>(std::tolower(c));
    return out;
}

// Int32 accepts up to UINT32_MAX, so a full mask such as 0xFFFFFFFF is accepted as typed. The
// other types accept anything strtod consumes whole, such as "1e3" or "inf".
bool isNumber(const std::string& text, FieldType type) {
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    if (type == FieldType::Int32) {
        const long long v = std::strtoll(text.c_str(), &end, 0);
        return *end == '\0' && errno == 0 && v >= INT32_MIN && v <= UINT32_MAX;
    }
    std::strtod(text.c_str(), &end);
    return *end == '\0';
}

}  // namespace

// Hands out the whole table in declaration order; the table lives for the whole program.
std::span<const OperationInfo> OperationTable() { return kOperations; }

const OperationInfo* FindOperation(std::int32_t op) {
    for (const OperationInfo& info : kOperations)
        if (info.op == op) return &info;
    return nullptr;
}

// The first field whose folded name matches; nullptr when none does, including for an empty span.
const OpField* FindField(std::span<const OpField> fields, std::string_view name) {
    for (const OpField& f : fields)
        if (squeeze(f.name) == squeeze(name)) return &f;
    return nullptr;
}

// Text fields pass through unchanged. Otherwise a named value wins, so for kOpenClose "close"
// gives "1". A number is returned as typed ("0x10" stays "0x10"), and anything else, such as
// "shut", gives nullopt.
std::optional<std::string> FieldValueText(const OpField& field, std::string_view text) {
    if (field.type == FieldType::Text) return std::string(text);
    for (const ValueName& v : field.values)
        if (squeeze(v.name) == squeeze(text)) return std::to_string(v.value);
    std::string s(text);
    if (!isNumber(s, field.type)) return std::nullopt;
    return s;
}

const char* FieldTypeName(FieldType type) {
    switch (type) {
        case FieldType::Int32: return "int32";
        case FieldType::Double: return "double";
        case FieldType::Float: return "float";
        case FieldType::Text: return "text";
    }
    // Reached only for a value outside the enumerators.
    return "?";
}

// Produces "name=value" pairs separated by blanks, with repeated values joined by commas: aux with
// elements 3 gives "aux=1.5,2,0.25".
std::string DescribeFields(const CMessage& message, std::span<const OpField> fields, int elements) {
    std::string out;
    char buf[96];
    for (const OpField& f : fields) {
        // A repeated field shows `elements` values, capped at its repeat count, or all of them
        // when elements is negative; any other field shows one.
        const int count = f.repeat > 1 ? (elements < 0 ? f.repeat : std::min(elements, f.repeat)) : 1;
        out += out.empty() ? "" : " ";
        out += f.name;
        out += '=';
        for (int i = 0; i < count; ++i) {
            // Element i is read at offset + i * stride, so shutterName element 1 is at P+72.
            const std::size_t at = f.offset + static_cast<std::size_t>(i) * f.stride;
            switch (f.type) {
                case FieldType::Int32: std::snprintf(buf, sizeof buf, "%d", message.int32At(at)); break;
                case FieldType::Double: std::snprintf(buf, sizeof buf, "%g", message.doubleAt(at)); break;
                case FieldType::Float: std::snprintf(buf, sizeof buf, "%g", message.floatAt(at)); break;
                case FieldType::Text:
                    // A text field without a stride reads up to 160 bytes, but the 96-byte buffer
                    // limits each shown value to 95 characters, quotes included.
                    std::snprintf(buf, sizeof buf, "\"%s\"", message.textAt(at, f.stride ? f.stride : 160).c_str());
                    break;
            }
            out += i ? "," : "";
            out += buf;
        }
    }
    return out;
}

}  // namespace talvane
