// talvane-docgen: writes the operator's reference of the control file keywords (Markdown) from
// the keyword table itself, so that the documented names, kinds, requirements and defaults
// are always the ones the reader uses; with --operations, the reference of the operations
// from the operation table that the dispatcher and talvane-peer use. Not installed; the
// build checks the committed copies in docs/ against its output.

#include <cstdio>
#include <iterator>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "config/keyword_table.h"
#include "messaging/message.h"
#include "messaging/operation_table.h"

namespace {

using talvane::KeywordEntry;
using talvane::ValueKind;

// The table is in catalogue order, which already keeps each mechanism's keywords together;
// a group runs from its first keyword to the next group's first keyword.
struct Group {
    std::string_view firstKeyword;
    std::string_view title;
    std::string_view note;
};

constexpr Group kGroups[] = {
    {"apparatusType", "Apparatus and program",
     "The apparatus type decides which of the groups below are required. Without `apparatusType` "
     "the type is 63, which makes every keyword marked \"always\" or \"apparatus type 1\" "
     "required, this one included."},
    {"stationLatitude", "Station and pointing corrections",
     "Where the station is, and the corrections added to every direction a script asks for."},
    {"azCountsPerRev", "Pointing head and SkyScan link",
     "`PHType` chooses the head. The SkyScan keywords are required in every file, even when the "
     "head is not a SkyScan; any harmless value will do then. On Linux Talvane opens the whole "
     "path in `PHCommPort`; on Windows at most its first 19 characters, which every COM name fits "
     "(`--check-config` warns of a longer one). For a port name that stays the same across reboots "
     "see \"Serial port names\" in the operator's guide."},
    {"azCoarse", "Manual pointing steps", "The steps of the window's coarse, medium and fine spin buttons."},
    {"AInChan_PHAz", "Halden pointing head",
     "Potentiometer feedback on two analog inputs (degrees = volts x `AInConvA_` + `AInConvB_`) "
     "and pulse-train drive on the four counter/timers. With a board present, start-up refuses "
     "counter/timer channels outside 0-3 or used twice. These keywords are required with any head."},
    {"DOut_Filt630", "Two-position filter changer (630/732 nm)",
     "Required for apparatus type 1. `DIn_Filt630`, its level and its time limit also serve the "
     "three-position changer."},
    {"FilterType", "Filter type and three-position filter changer",
     "`FilterType` 3 makes the three-position changer's keywords required. Its output patterns are "
     "written in binary digits: `10` stands for 2."},
    {"FiltSlots", "Colour filter wheel", "Required when `FilterType` is 4."},
    {"DOut_OPX", "Optical extender", "Required for apparatus type 1."},
    {"DOut_PHHtr", "Pointing-head heater", ""},
    {"DOut_FPIShutter", "Interferometer shutter",
     "Required for every apparatus type. With a board present, start-up refuses an output outside "
     "its output lines."},
    {"ShutterName", "USB shutters and relays",
     "One line per device, at most four of each; repeat the keyword for each device."},
    {"DOut_ScLaser", "Scene selector", "Required for apparatus type 1."},
    {"AInChan_Press", "Pressure and temperature sensors", ""},
    {"AInChan_Aux", "Auxiliary sensors",
     "Up to 12 sensors; each keyword takes an index suffix `[0]` to `[11]` (no suffix means "
     "`[0]`). A negative channel (the default, -1) is not used."},
};

// How a value of each kind is written in the file.
const char* kindSyntax(ValueKind kind) {
    switch (kind) {
        case ValueKind::Integer: return "a decimal integer, optionally signed: `12`, `-1`";
        case ValueKind::Real: return "a decimal number, exponent allowed: `62.25`, `1e-3`";
        case ValueKind::Flag: return "one character: `T` (capital) is true, anything else false";
        case ValueKind::Text: return "text between double quotes: `\"/dev/ttyUSB0\"`";
        case ValueKind::AnalogInputType:
            return "`sing` (single-ended), `diff` (differential) or `pseudoDiff` (pseudo-differential)";
        case ValueKind::Polarity: return "`hi` or `lo`";
        case ValueKind::ApparatusType: return "an integer; 1 Quenar, 2 Nordal (only its low 8 bits count)";
        case ValueKind::ShutterDefinition:
            return "name (1-7 characters) and serial number (1 or more): `ShutterName Cal 40031`";
        case ValueKind::RelayDefinition:
            return "name (1-7 characters), board serial number and relay number 0-3: "
                   "`RelayName Lamp 12011 0`";
    }
    return "";
}

constexpr ValueKind kAllKinds[] = {ValueKind::Integer,         ValueKind::Real,     ValueKind::Flag,
                                   ValueKind::Text,            ValueKind::AnalogInputType,
                                   ValueKind::Polarity,        ValueKind::ApparatusType,
                                   ValueKind::ShutterDefinition, ValueKind::RelayDefinition};

// When the reader insists on the keyword, in words.
std::string requirement(std::uint8_t mask) {
    if (mask == talvane::kOptional) return "optional";
    std::vector<std::string> cases;
    if ((mask & talvane::kAllApparatus) == talvane::kAllApparatus) {
        cases.push_back("always");
    } else {
        if (mask & talvane::kQuenar) cases.push_back("apparatus type 1");
        if (mask & talvane::kAllApparatus & ~talvane::kQuenar) {
            char bits[64];
            std::snprintf(bits, sizeof bits, "apparatus type bits 0x%02X",
                          static_cast<unsigned>(mask & talvane::kAllApparatus & ~talvane::kQuenar));
            cases.push_back(bits);
        }
    }
    if (mask & talvane::kFilterChanger3) cases.push_back("`FilterType` 3");
    if (mask & talvane::kColourWheel) cases.push_back("`FilterType` 4");
    std::string text;
    for (const std::string& c : cases) text += (text.empty() ? "" : " or ") + c;
    return text;
}

// A table cell: a '|' would end the cell early.
std::string cell(std::string_view text) {
    std::string out;
    for (const char c : text) {
        if (c == '|') out += '\\';
        out += c;
    }
    return out;
}

int indexOf(std::string_view name) { return talvane::keywordIndex(name); }

// Checks that the groups cover the whole table in order; a renamed or moved keyword must
// not drop entries from the reference silently.
bool groupsCoverTable() {
    int previous = -1;
    for (const Group& g : kGroups) {
        const int i = indexOf(g.firstKeyword);
        if (i < 0 || i <= previous || (previous < 0 && i != 0)) {
            std::fprintf(stderr, "talvane-docgen: group \"%.*s\" starts at %.*s, %s\n",
                         static_cast<int>(g.title.size()), g.title.data(), static_cast<int>(g.firstKeyword.size()),
                         g.firstKeyword.data(),
                         i < 0 ? "which is not in the keyword table" : "which is out of table order");
            return false;
        }
        previous = i;
    }
    return true;
}

void printKeywordRow(const KeywordEntry& e) {
    std::string name = "`" + std::string(e.name) + (e.isArray ? "[i]" : "") + "`";
    std::printf("| %s | %s | %s | %s | %s |\n", name.c_str(), talvane::kindName(e.kind),
                requirement(e.requirementMask).c_str(), cell(e.defaultText).c_str(), cell(e.description).c_str());
}

void printReference() {
    const auto& table = talvane::keywordTable();
    std::puts("<!-- Written by talvane-docgen from the control file reader's keyword table; do not edit.");
    std::puts("     Regenerate with: cmake --build BUILD --target docs-keywords -->");
    std::puts("");
    std::puts("# Control file keywords");
    std::puts("");
    std::printf("`TalvaneControlFile.txt` knows %zu keywords, listed here by purpose in the order in\n",
                table.size());
    std::puts("which the reader reports missing ones. Each line holds a keyword, white space and its value;");
    std::puts("keywords are case-sensitive; a line whose first word starts with `//` is a comment, and");
    std::puts("anything after the value is ignored. A later line for the same keyword replaces an earlier");
    std::puts("one. The operator's guide (`operators-guide.md`) tells how the file is read at start-up.");
    std::puts("");
    std::puts("**Required**: a required keyword missing from the file stops start-up with the list of");
    std::puts("missing ones. \"always\" means for every apparatus type; \"apparatus type 1\" for Quenar");
    std::puts("stations only; \"`FilterType` 3\" and \"`FilterType` 4\" when the file selects that filter.");
    std::puts("**Default**: the value of an optional keyword that is absent; \"-\" means none (the keyword");
    std::puts("is then needed whenever the station uses it).");
    std::puts("");
    std::puts("## Values");
    std::puts("");
    std::puts("| kind | written as |");
    std::puts("|---|---|");
    for (const ValueKind kind : kAllKinds) std::printf("| %s | %s |\n", talvane::kindName(kind), kindSyntax(kind));
    std::puts("");
    std::puts("An illegal analog input type or polarity word is reported and leaves the setting unchanged;");
    std::puts("the keyword still counts as present.");

    for (std::size_t g = 0; g < std::size(kGroups); ++g) {
        const auto first = static_cast<std::size_t>(indexOf(kGroups[g].firstKeyword));
        const auto last = g + 1 < std::size(kGroups) ? static_cast<std::size_t>(indexOf(kGroups[g + 1].firstKeyword))
                                                     : table.size();
        std::printf("\n## %.*s\n\n", static_cast<int>(kGroups[g].title.size()), kGroups[g].title.data());
        if (!kGroups[g].note.empty())
            std::printf("%.*s\n\n", static_cast<int>(kGroups[g].note.size()), kGroups[g].note.data());
        std::puts("| keyword | kind | required | default | meaning |");
        std::puts("|---|---|---|---|---|");
        for (std::size_t i = first; i < last; ++i) printKeywordRow(table[i]);
    }
}

// ---- operations ------------------------------------------------------------------------------

std::string sv(std::string_view s) { return std::string(s); }

std::string fieldPlace(const talvane::OpField& f) {
    std::string place = "P+" + std::to_string(f.offset);
    if (f.repeat > 1) place += " + " + std::to_string(f.stride) + "i";
    return place;
}

std::string fieldValues(const talvane::OpField& f) {
    if (f.values.empty()) return "-";
    std::string text;
    for (const talvane::ValueName& v : f.values)
        text += (text.empty() ? "" : ", ") + std::string("`") + sv(v.name) + "` " + std::to_string(v.value);
    return text;
}

void printFields(std::span<const talvane::OpField> fields, bool request) {
    if (request) {
        std::puts("| name | at | type | meaning | words | default |");
        std::puts("|---|---|---|---|---|---|");
    } else {
        std::puts("| name | at | type | meaning |");
        std::puts("|---|---|---|---|");
    }
    for (const talvane::OpField& f : fields) {
        std::printf("| `%s` | %s | %s%s | %s |", sv(f.name).c_str(), fieldPlace(f).c_str(), talvane::FieldTypeName(f.type),
                    f.type == talvane::FieldType::Text && f.stride ? ("[" + std::to_string(f.stride) + "]").c_str() : "",
                    cell(f.meaning).c_str());
        if (request)
            std::printf(" %s | %s |", fieldValues(f).c_str(), f.defaultValue.empty() ? "-" : sv(f.defaultValue).c_str());
        std::puts("");
    }
}

void printOperations() {
    const auto table = talvane::OperationTable();
    std::puts("<!-- Written by talvane-docgen --operations from the operation table; do not edit.");
    std::puts("     Regenerate with: cmake --build BUILD --target docs-operations -->");
    std::puts("");
    std::puts("# Operations");
    std::puts("");
    std::puts("The operations Talvane performs for the other processes of the suite, as the dispatcher");
    std::puts("carries them out. A message is a 200-byte record: `to`, `from`, `serial`, `op`, two flags,");
    std::puts("`error`, `extra`, `paramCount` and a parameter area of 160 bytes, P+0 to P+159 (P+n is byte");
    std::puts("n of it; integers are 32-bit and little-endian, floats 4 bytes, doubles 8 bytes).");
    std::puts("");
    std::puts("A **reply** is the request record itself sent back, with `from` Talvane and the request's");
    std::puts("`op` and `serial`; what is not named stays as it was sent. A **completion reply** is a new");
    std::puts("record with `op` 2 that carries the request's `serial`: the requester matches it by serial.");
    std::puts("Completion replies always go to Dirvo's queue, whoever asked.");
    std::puts("");
    std::puts("Field names are those `talvane-peer` takes and shows, e.g.");
    std::puts("`talvane-peer -e 'send talvane PointingHead az=90 ze=30' -e 'wait serial=last'`; the words");
    std::puts("of a field stand for its numbers (`send talvane Scene target=laser`), and a field with a");
    std::puts("default may be left out. A send by name sets `paramCount` to the number of parameters");
    std::puts("unless `count=` says otherwise.");
    std::puts("");
    std::puts("| op | name | parameters | reply | completion reply |");
    std::puts("|---|---|---|---|---|");
    for (const talvane::OperationInfo& info : table) {
        std::string params;
        for (const talvane::OpField& f : info.params)
            params += (params.empty() ? "" : ", ") + std::string("`") + sv(f.name) + "`";
        std::printf("| %d | [%s](#%d) | %s | %s | %s |\n", info.op, talvane::OpName(info.op), info.op,
                    params.empty() ? "-" : params.c_str(), info.reply == "None." ? "-" : "yes",
                    info.completion.empty() ? "-" : "yes");
    }
    for (const talvane::OperationInfo& info : table) {
        std::printf("\n<a id=\"%d\"></a>\n## %d %s\n\n", info.op, info.op, talvane::OpName(info.op));
        std::printf("**Sent by**: %s.\n\n", sv(info.sentBy).c_str());
        if (info.params.empty()) {
            std::puts("**Parameters**: none.\n");
        } else {
            std::puts("**Parameters**:\n");
            printFields(info.params, true);
            std::puts("");
        }
        std::printf("**Action**: %s\n\n", sv(info.action).c_str());
        std::printf("**Reply**: %s\n", sv(info.reply).c_str());
        if (!info.replyFields.empty()) {
            std::puts("");
            printFields(info.replyFields, false);
        }
        if (!info.completion.empty()) {
            std::printf("\n**Completion reply** (op 2): %s\n", sv(info.completion).c_str());
            if (!info.completionErrors.empty()) {
                std::puts("\n| error | meaning |\n|---|---|");
                for (const talvane::ValueName& e : info.completionErrors)
                    std::printf("| %d | %s |\n", e.value, cell(e.name).c_str());
            }
            if (!info.completionFields.empty()) {
                std::puts("");
                printFields(info.completionFields, false);
            }
        }
    }
}

constexpr const char* kUsage =
    "Usage: talvane-docgen [--operations]\n"
    "\n"
    "Writes the control file keyword reference (Markdown) on standard output, from the\n"
    "keyword table; with --operations, the operations reference, from the operation table.\n"
    "Exit status: 0 success, 1 when the documentation groups no longer match the keyword\n"
    "table, 2 bad usage.\n";

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::string_view(argv[1]) == "--operations") {
        printOperations();
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    if (argc > 1) {
        const std::string_view arg = argv[1];
        std::fputs(kUsage, arg == "--help" ? stdout : stderr);
        return arg == "--help" ? 0 : 2;
    }
    if (!groupsCoverTable()) return 1;
    printReference();
    return std::fflush(stdout) == 0 ? 0 : 1;
}
