/*
 * Edits the axis data records of two motors, one dialog column each. On opening, each column's
 * record is read over the link, its stored checksum is compared with a computed one, and its
 * fields are shown. On OK, each column's fields are checked, copied into the record, resealed and
 * written back with column number c+1. Columns go in order 0 then 1, and every head transfer is
 * bracketed by a BusyScope. Dates are integers of the form year*10000+month*100+day.
 */
#include "app/axis_data_editor.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "suite/version.h"
#include "app/window_view.h"
#include "platform/clock.h"
#include "platform/operator_prompt.h"
#include "pointing/skyscan_link.h"

namespace talvane {

namespace {

// The project name takes the record's first four bytes, and boundedText never reads past them.
constexpr std::size_t kProjectBytes = 4;

// Text up to the first NUL within the field's bytes: a record from a motor may have none.
std::string boundedText(const std::uint8_t* bytes, std::size_t size) {
    const char* text = reinterpret_cast<const char*>(bytes);
    return std::string(text, strnlen(text, size));
}

// Both buttons are cleared first, so a value other than 1 or 2 leaves neither on, which
// radioPairValue reads back as 0.
void setRadioPair(WindowView& view, int first, int second, std::uint8_t value) {
    view.setChecked(first, false);
    view.setChecked(second, false);
    if (value == 1) view.setChecked(first, true);
    if (value == 2) view.setChecked(second, true);
}

// 1 when the first button is on, else 2 when the second is, else 0.
std::uint8_t radioPairValue(const WindowView& view, int first, int second) {
    if (view.isChecked(first)) return 1;
    if (view.isChecked(second)) return 2;
    return 0;
}

// Brackets a transfer that talks to a head; the stand-in array answers at once.
class BusyScope {
public:
    // Only the hook's address is kept, and only when the port has been opened at some time; with a
    // never-opened port, or an empty hook, no busy call is made.
    BusyScope(const std::function<void(bool)>& hook, const SkyScanLink& link)
        : hook_(link.portState() != PortState::NeverOpened ? &hook : nullptr) {
        if (hook_ && *hook_) (*hook_)(true);
    }
    ~BusyScope() {
        if (hook_ && *hook_) (*hook_)(false);
    }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

private:
    const std::function<void(bool)>* hook_;
};

}  // namespace

// The parts are not padded: 123456 gives "12-34-56", and 30507 gives "3-5-7".
std::string formatAxisDate(std::int32_t v) {
    char text[40];
    std::snprintf(text, sizeof text, "%d-%d-%d", v / 10000, (v / 100) % 100, v % 100);
    return text;
}

// Parsing skips leading whitespace, takes an optional sign, then reads decimal digits. `stopped`
// is set to the index after the last digit, or to 0 when there is none. A minus sign wraps modulo
// 2^32, so "-1" gives 4294967295, while overflow gives UINT32_MAX whatever the sign.
std::uint32_t toUnsigned32(std::string_view text, std::size_t& stopped) {
    std::size_t p = 0;
    while (p < text.size() && std::isspace(static_cast<unsigned char>(text[p]))) ++p;
    bool negative = false;
    if (p < text.size() && (text[p] == '+' || text[p] == '-')) negative = text[p++] == '-';
    const std::size_t digits = p;
    std::uint64_t v = 0;
    bool overflow = false;
    for (; p < text.size() && text[p] >= '0' && text[p] <= '9'; ++p) {
        v = v * 10 + static_cast<unsigned>(text[p] - '0');
        // Clamping keeps v*10+9 well inside 64 bits, however many digits follow.
        if (v > UINT32_MAX) {
            overflow = true;
            v = UINT32_MAX;  // keeps the product small; the value is settled
        }
    }
    // A lone sign counts as no digits too, so "-" gives 0 with stopped 0.
    if (p == digits) {
        stopped = 0;
        return 0;
    }
    stopped = p;
    if (overflow) return UINT32_MAX;
    const auto value = static_cast<std::uint32_t>(v);
    return negative ? 0U - value : value;
}

AxisDataEditor::AxisDataEditor(WindowView& view, SkyScanLink& link, OperatorPrompt& prompt, const Clock& clock)
    : view_(view), link_(link), prompt_(prompt), clock_(clock) {}

// Each column is shown even when its read failed or its checksum disagreed; only its `valid` flag
// records that.
void AxisDataEditor::OnInitDialog() {
    for (int c = 0; c < 2; ++c) {
        readColumn(c);
        fillColumn(c);
    }
}

void AxisDataEditor::readColumn(int c) {
    Column& column = columns_[c];
    {
        const BusyScope busy(busy_, link_);
        readAxisData(link_, prompt_, c + 1, column.record);
    }
    // A column is valid only with the tag present and matching checksums; an invalid one gets a
    // fresh install date on OK.
    column.valid = column.record.hasTag();
    const std::int32_t expected = column.record.storedChecksum();
    const auto actual = static_cast<std::int32_t>(column.record.computedChecksum());
    link_.SkyScanLog("CRC: expected=%d  Actual=%d", expected, actual);
    if (expected != actual) {
        column.valid = false;
        char text[80];
        std::snprintf(text, sizeof text, "CRC error: expected=%d\nActual=%d", expected, actual);
        prompt_.show(text, ProgramName(), PromptIcon::Error);
    }
}

void AxisDataEditor::fillColumn(int c) {
    const AxisDataColumnIds& id = axisctl::kColumns[c];
    const AxisDataRecord& r = columns_[c].record;
    view_.setFieldText(id.project, boundedText(r.bytes.data(), kProjectBytes));
    view_.setFieldText(id.version, std::to_string(r.version()));
    view_.setFieldText(id.serial, std::to_string(static_cast<std::int32_t>(r.serialNumber())));
    view_.setFieldText(id.checksum, std::to_string(r.storedChecksum()));
    view_.setFieldText(id.comment, r.comment());
    view_.setFieldText(id.motorAddress, std::to_string(r.motorAddress()));
    setRadioPair(view_, id.belt, id.gear, r.model());
    setRadioPair(view_, id.azimuth, id.zenith, r.axis());
    view_.setFieldText(id.installDate, formatAxisDate(r.installDate()));
    view_.setFieldText(id.lastModified, formatAxisDate(r.lastModifiedDate()));
}

bool AxisDataEditor::OnOK() {
    // The date is taken once, so both columns get the same last-modified date.
    const std::int32_t date = today();
    for (int c = 0; c < 2; ++c) {
        // A refusal in column 1 returns after column 0 has already been written to its motor.
        if (const auto refused = takeColumn(c, date)) {
            prompt_.show(*refused, ProgramName(), PromptIcon::Error);
            return false;
        }
        const BusyScope busy(busy_, link_);
        // The column writes to its own motor whatever address was typed; a failed write
        // still lets the dialog close.
        writeAxisData(link_, prompt_, c + 1, columns_[c].record);
    }
    return true;
}

std::optional<std::string> AxisDataEditor::takeColumn(int c, std::int32_t date) {
    const AxisDataColumnIds& id = axisctl::kColumns[c];
    Column& column = columns_[c];
    AxisDataRecord& r = column.record;

    const std::string serial = fieldText(id.serial);
    std::size_t stopped = 0;
    // Trailing text is refused: for "12x", stopped is 2 against a size of 3.
    const std::uint32_t serialNumber = toUnsigned32(serial, stopped);
    // No digits leaves the conversion at the start: only an empty text passes as 0.
    if (stopped != serial.size()) return "Serial must be an integer";
    r.setSerialNumber(serialNumber);

    const std::string comment = fieldText(id.comment);
    if (!r.setComment(comment)) {
        return "Comment length cannot be more than " + std::to_string(kAxisCommentBytes) +
               " characters; your comment is " + std::to_string(comment.size());
    }

    // Here `stopped` is not compared with the length, so only the parsed number is checked.
    const std::uint32_t address = toUnsigned32(fieldText(id.motorAddress), stopped);
    if (address != 1 && address != 2) return "Motor address must be 1 or 2";
    r.setMotorAddress(static_cast<std::uint8_t>(address));

    const std::uint8_t model = radioPairValue(view_, id.belt, id.gear);
    if (model == 0) return "You must choose either belt- or gear-driven model";
    r.setModel(model);

    const std::uint8_t axis = radioPairValue(view_, id.azimuth, id.zenith);
    if (axis == 0) return "You must choose either az or ze axis";
    r.setAxis(axis);

    // Every field is set before sealChecksum runs last.
    r.setVersion(1);
    r.setTag();
    // A record that was not valid when the dialog opened is taken as a new installation.
    if (!column.valid) r.setInstallDate(date);
    r.setLastModifiedDate(date);
    r.setSpare(0);
    r.sealChecksum();
    return std::nullopt;
}

// Field text is cut to kAxisFieldTextLimit characters first, so the comment length reported on
// refusal is at most that limit.
std::string AxisDataEditor::fieldText(int id) const { return view_.fieldText(id).substr(0, kAxisFieldTextLimit); }

// Month 3, day 5 of year Y gives Y*10000+305, the same form formatAxisDate splits.
std::int32_t AxisDataEditor::today() const {
    const LocalTime t = toLocalTime(clock_.now());
    return t.year * 10000 + t.month * 100 + t.day;
}

}  // namespace talvane
