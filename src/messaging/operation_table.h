#pragma once
// The operations Talvane performs, as data: who sends each one, where its parameters lie in
// the parameter area, what comes back and with which error codes, and what the completion
// reply (op 2, matched by serial) carries. The dispatcher reads its parameters at these
// offsets, talvane-peer builds and decodes messages by these names, and talvane-docgen
// writes the operations reference from the same entries.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "messaging/message.h"

namespace talvane {

enum class FieldType { Int32, Double, Float, Text };

// A word that stands for a number in a field ("laser" for 0 in Scene's target).
struct ValueName {
    std::string_view name;
    std::int32_t value;
};

// One field of the parameter area (P+offset). `repeat` > 1 is an array of that many elements
// `stride` bytes apart (the text fields of Identify, the auxiliary values of State).
struct OpField {
    std::string_view name;
    std::size_t offset = 0;
    FieldType type = FieldType::Int32;
    std::string_view meaning;
    std::span<const ValueName> values = {};
    std::string_view defaultValue = {};  // filled in by a by-name send when not given
    int repeat = 1;
    std::size_t stride = 0;
};

struct OperationInfo {
    std::int32_t op = 0;
    std::string_view sentBy = {};
    std::span<const OpField> params = {};
    std::string_view action = {};
    std::string_view reply = {};  // "None." when nothing comes back
    std::span<const OpField> replyFields = {};
    std::string_view completion = {};  // empty when there is no completion reply
    std::span<const OpField> completionFields = {};
    std::span<const ValueName> completionErrors = {};  // error code and what it means
};

// Parameter offsets the dispatcher reads (bytes into the parameter area).
namespace opfield {
constexpr std::size_t kFilterKind = 0;
constexpr std::size_t kFilterCode = 4;
constexpr std::size_t kPointingAzimuth = 0;
constexpr std::size_t kPointingZenith = 8;
constexpr std::size_t kSetupFpiHome = 0;
constexpr std::size_t kDigitalOutBit = 0;
constexpr std::size_t kDigitalOutPolarity = 4;
constexpr std::size_t kDigitalOutWidth = 8;
constexpr std::size_t kDigitalInWord = 0;
}  // namespace opfield

// Every operation Talvane performs or answers (34 to 58, and Position 1), in number order.
std::span<const OperationInfo> OperationTable();
// The entry of `op`; nullptr for an operation Talvane does not perform.
const OperationInfo* FindOperation(std::int32_t op);
// A field by name (case, blanks and underscores ignored); nullptr when it has none so named.
const OpField* FindField(std::span<const OpField> fields, std::string_view name);
// A field's value from text: a number, or one of its value names. nullopt when neither.
std::optional<std::string> FieldValueText(const OpField& field, std::string_view text);
const char* FieldTypeName(FieldType type);

// "name=value" for each field (an array: its elements present by `elements`, or all of them
// when negative), separated by blanks.
std::string DescribeFields(const CMessage& message, std::span<const OpField> fields, int elements = -1);

}  // namespace talvane
