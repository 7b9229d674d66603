#pragma once
// The control file's keywords: one entry per keyword in catalogue order, with the kind of its
// value, the ControlParameters member it fills, the requirement mask and, for documentation,
// the default and a short description. The order matters: missing keywords are reported in it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <variant>
#include <vector>

#include "config/control_parameters.h"

namespace talvane {

inline constexpr std::size_t kKeywordCount = 142;

enum class ValueKind : std::uint8_t {
    Integer,
    Real,
    Flag,
    Text,
    AnalogInputType,
    Polarity,
    ApparatusType,
    ShutterDefinition,
    RelayDefinition,
};

// "integer", "real", "flag", "text", "analog input type", "polarity", "apparatus type",
// "shutter definition", "relay definition".
const char* kindName(ValueKind kind);

// Requirement masks. A keyword is required when its mask shares a bit with the apparatus type
// (the default type 63 matches all of kAllApparatus), or with the filter mask of FilterType.
inline constexpr std::uint8_t kOptional = 0x00;
inline constexpr std::uint8_t kQuenar = 0x01;           // apparatus type 1
inline constexpr std::uint8_t kAllApparatus = 0x3F;     // every apparatus type
inline constexpr std::uint8_t kFilterChanger3 = 0x40;   // FilterType 3, three-position changer
inline constexpr std::uint8_t kColourWheel = 0x80;      // FilterType 4, colour filter wheel

// The filter mask that FilterType adds to the requirement test.
constexpr std::uint8_t filterMask(std::int32_t filterType) {
    return filterType == 3 ? kFilterChanger3 : filterType == 4 ? kColourWheel : kOptional;
}

template <class T>
using ParameterMember = T ControlParameters::*;

// Where a keyword's value goes; the alternative matches the entry's kind and array flag.
using Destination = std::variant<ParameterMember<std::int32_t>, ParameterMember<double>, ParameterMember<bool>,
                                 ParameterMember<std::string>, ParameterMember<AnalogInputType>,
                                 ParameterMember<Polarity>, ParameterMember<std::uint8_t>,
                                 ParameterMember<ShutterTable>, ParameterMember<RelayTable>,
                                 ParameterMember<AuxIntArray>, ParameterMember<AuxRealArray>,
                                 ParameterMember<AuxInputTypeArray>>;

struct KeywordEntry {
    std::string_view name;  // exact, case-sensitive
    ValueKind kind;
    Destination destination;
    std::uint8_t requirementMask;
    bool isArray;                  // 12 elements, index suffix [0]..[11] in the file
    std::string_view defaultText;  // "-" when the keyword has no default
    std::string_view description;
};

const std::array<KeywordEntry, kKeywordCount>& keywordTable();

// Position of the keyword in the table, by exact comparison; -1 when there is none.
int keywordIndex(std::string_view name);
const KeywordEntry* findKeyword(std::string_view name);

// The keywords a word that is none looks like a slip of (a letter left out, put in, changed or
// swapped, a different case): those nearest to it, in table order, at most kMaxSuggestions of
// them; empty when none is near. A word followed by '=' or ':' is taken
// without them.
inline constexpr std::size_t kMaxSuggestions = 3;
inline constexpr std::size_t kMaxKeywordLength = 31;
std::vector<std::string_view> nearestKeywords(std::string_view word);

// Whether the entry must appear in a file for this apparatus type and FilterType.
constexpr bool isRequired(const KeywordEntry& entry, std::uint8_t apparatusType, std::int32_t filterType) {
    return (apparatusType & entry.requirementMask) != 0 || (entry.requirementMask & filterMask(filterType)) != 0;
}

}  // namespace talvane
