#pragma once
// The logic of the axis data editor (dialog 130), independent of any widget toolkit: the two
// motors' records side by side, read when the dialog opens and written column by column when
// OK passes that column's checks. The dialog's controls are reached by id through a
// WindowView, so the Qt dialog and a headless view behave the same.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "pointing/axis_data.h"

namespace talvane {

class Clock;
class OperatorPrompt;
class SkyScanLink;
class WindowView;

// Control ids of one column of dialog 130; column 1 edits motor address 1, column 2 address 2.
struct AxisDataColumnIds {
    int project;
    int version;
    int belt;
    int gear;
    int installDate;
    int lastModified;
    int serial;
    int motorAddress;
    int azimuth;
    int zenith;
    int comment;
    int checksum;
};

namespace axisctl {
constexpr int kDialog = 130;
constexpr AxisDataColumnIds kColumns[2] = {
    {1057, 1080, 1069, 1073, 1061, 1059, 1063, 1071, 1076, 1078, 1067, 1065},
    {1058, 1081, 1070, 1074, 1062, 1060, 1064, 1072, 1077, 1079, 1068, 1066},
};
}  // namespace axisctl

// The classic dialog read its edit fields into 100-byte buffers: longer texts are cut here.
constexpr std::size_t kAxisFieldTextLimit = 99;

// "%d-%d-%d" of a yyyymmdd value with C's integer division: 20040315 -> "2004-3-15",
// -1 -> "0-0--1".
std::string formatAxisDate(std::int32_t yyyymmdd);

// Base-10 conversion as a 32-bit strtoul: optional white space and sign, digits (a value
// beyond 32 bits saturates, a minus sign negates modulo 2^32). `stopped` is the offset where
// the conversion stopped, 0 when there were no digits.
std::uint32_t toUnsigned32(std::string_view text, std::size_t& stopped);

class AxisDataEditor {
public:
    // `today` comes from `clock` (local date); every reference must outlive the editor.
    AxisDataEditor(WindowView& view, SkyScanLink& link, OperatorPrompt& prompt, const Clock& clock);

    // Reads both motors' records and fills the columns; boxes for a missing head or a bad
    // checksum. Transfer results are not looked at: what arrived is shown.
    void OnInitDialog();
    // Checks and writes column 1, then column 2. False when a check failed (its box shown):
    // the dialog stays open, with the columns before it already written.
    bool OnOK();
    // Cancel writes nothing; there is nothing to undo either.

    // Called with true before and false after each transfer with a head (a busy cursor);
    // the stand-in array needs none.
    void setBusyHook(std::function<void(bool busy)> hook) { busy_ = std::move(hook); }

    const AxisDataRecord& record(int column) const { return columns_[column].record; }
    // The record's state when the dialog opened: tag and checksum right.
    bool wasValid(int column) const { return columns_[column].valid; }

private:
    struct Column {
        AxisDataRecord record;
        bool valid = false;
    };

    void readColumn(int column);
    void fillColumn(int column);
    // The failed check's message, or none when the record is ready to be written.
    std::optional<std::string> takeColumn(int column, std::int32_t today);
    std::string fieldText(int id) const;
    std::int32_t today() const;

    WindowView& view_;
    SkyScanLink& link_;
    OperatorPrompt& prompt_;
    const Clock& clock_;
    std::function<void(bool)> busy_;
    std::array<Column, 2> columns_{};
};

}  // namespace talvane
