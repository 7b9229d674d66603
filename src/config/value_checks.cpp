/*
 * Checks the values the reader accepted and describes, one line each, those that cannot be right.
 * It walks the keyword table in order and visits each entry's destination member, so the warnings
 * follow table order. Reals and each element of the real arrays must be finite, the latitude must
 * lie within ±90, and PHType and FilterType must be numbers the program knows. A last check
 * compares the configured SkyScan port name with the name that will actually be opened.
 */
#include "config/value_checks.h"

#include <cmath>
#include <cstdio>
#include <type_traits>
#include <variant>

#include "config/keyword_table.h"
#include "platform/serial_port.h"

namespace talvane {

namespace {

constexpr int kSkyScanHead = 1;
constexpr std::size_t kMaxShownName = 256;

// As the file would write it: "nan" and "inf" whatever sign or payload the parser kept.
std::string realText(double value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    char text[40];
    // %g keeps six significant digits, so 123456789 shows as 1.23457e+08; 40 bytes hold any double
    // written this way.
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

std::string cannotBeRight(const std::string& keyword, const std::string& value, const char* why) {
    // The result reads as keyword, value, then the reason, separated by "cannot be right:".
    return keyword + " " + value + " cannot be right: " + why;
}

}  // namespace

std::vector<std::string> ValueWarnings(const ControlParameters& p) {
    std::vector<std::string> warnings;
    // Every real in the order of the table; only the latitude has a range that is fixed.
    for (const KeywordEntry& entry : keywordTable()) {
        const std::string name(entry.name);
        // The generic lambda is instantiated for every variant alternative. Members that are
        // flags, text, tables or integer arrays fall through the if constexpr chain and never
        // warn.
        std::visit(
            [&](auto member) {
                using Member = decltype(member);
                if constexpr (std::is_same_v<Member, ParameterMember<double>>) {
                    const double v = p.*member;
                    if (!std::isfinite(v)) {
                        warnings.push_back(cannotBeRight(name, realText(v), "it is not a finite number"));
                    } else if (member == &ControlParameters::stationLatitude && (v < -90.0 || v > 90.0)) {
                        warnings.push_back(cannotBeRight(name, realText(v), "a latitude lies between -90 and 90 degrees"));
                    }
                } else if constexpr (std::is_same_v<Member, ParameterMember<AuxRealArray>>) {
                    const AuxRealArray& values = p.*member;
                    for (std::size_t i = 0; i < values.size(); ++i) {
                        // Each bad element is named with its index, such as name[3], so an array
                        // can yield up to 12 warnings.
                        if (!std::isfinite(values[i]))
                            warnings.push_back(cannotBeRight(name + "[" + std::to_string(i) + "]", realText(values[i]),
                                                             "it is not a finite number"));
                    }
                } else if constexpr (std::is_same_v<Member, ParameterMember<std::int32_t>>) {
                    const std::int32_t v = p.*member;
                    // Only PHType and FilterType have fixed sets of values. Every other integer
                    // passes unchecked.
                    if (member == &ControlParameters::PHType && (v < 0 || v > 2)) {
                        warnings.push_back(cannotBeRight(name, std::to_string(v),
                                                         "the pointing head types are 0 (Halden), 1 (SkyScan) and "
                                                         "2 (none)"));
                    } else if (member == &ControlParameters::FilterType && (v < 2 || v > 4)) {
                        warnings.push_back(cannotBeRight(name, std::to_string(v),
                                                         "the filter types are 2 (two-position changer), 3 "
                                                         "(three-position changer) and 4 (colour filter wheel); "
                                                         "every filter change will be ignored"));
                    }
                }
            },
            entry.destination);
    }
    // Windows opens only the first characters of the name; what it opens is then another port,
    // or none.
    if (p.PHType == kSkyScanHead) {
        // Only a SkyScan head uses PHCommPort, so for other head types an over-long name stays
        // silent.
        if (const std::string used = serialPortNameUsed(p.PHCommPort); used != p.PHCommPort) {
            // A damaged file's name must not make a warning larger than the screen.
            const std::string shown = p.PHCommPort.size() <= kMaxShownName ? p.PHCommPort
                                                                            : p.PHCommPort.substr(0, kMaxShownName) + "...";
            warnings.push_back("PHCommPort \"" + shown + "\" is longer than " +
                               std::to_string(kMaxWindowsPortNameChars) + " characters: Talvane opens \"" + used +
                               "\"");
        }
    }
    // The port warning, when present, always comes after all the keyword warnings.
    return warnings;
}

}  // namespace talvane
