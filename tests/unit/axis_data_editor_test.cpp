// The axis data editor's logic on a headless view: what opening shows, the checks of OK in
// their order, which record is written where, and the dates it stamps. Without a head the
// transfers use the local array; one round trip goes through skyscan-sim's EEPROM.

#include "app/axis_data_editor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/window_view.h"
#include "integration/skyscan_fixture.h"
#include "platform/operator_prompt.h"

namespace talvane {
namespace {

// Text of the box a transfer shows when it finds no head and uses the local array; at open it
// carries the Information icon, and each column's write on OK shows it with the Error icon.
constexpr const char* kNotAvailable = "Skyscan not available.\n\nUsing local array for testing.";
// The day the constructor sets on the clock, packed as year*10000 + month*100 + day; each write
// stamps it as last-modified, and as install date when the record was not valid at open.
constexpr std::int32_t kToday = 20250704;
// How formatAxisDate shows kToday: month and day get no leading zero.
constexpr const char* kTodayShown = "2025-7-4";

// Control ids of editor column 0 or 1.
const AxisDataColumnIds& ids(int column) { return axisctl::kColumns[column]; }

// Decodes only the first kAxisDataLongwords longwords of a local row; any later words of the row
// are not part of the record.
AxisDataRecord localRecord(int column) {
    return AxisDataRecord::fromLongwords(std::span<const std::int32_t, kAxisDataLongwords>(
        localAxisArray[column].data(), kAxisDataLongwords));
}

// Overwrites only the record's longwords, so words past the record keep the pattern
// resetLocalAxisArray gave them.
void storeLocal(int column, const AxisDataRecord& r) {
    const auto words = r.longwords();
    std::copy(words.begin(), words.end(), localAxisArray[column].begin());
}

// A record as the editor would have written it for the motor.
AxisDataRecord validRecord(int address) {
    AxisDataRecord r;
    r.setTag();
    r.setVersion(1);
    r.setMotorAddress(static_cast<std::uint8_t>(address));
    r.setAxis(static_cast<std::uint8_t>(address));
    r.setModel(2);
    r.setInstallDate(20040315);
    r.setLastModifiedDate(20100101);
    r.setSerialNumber(77);
    r.setComment("old");
    // Sealed after every setter, so the stored checksum matches the bytes and the record counts as
    // valid.
    r.sealChecksum();
    return r;
}

// The rig supplies the link, the clock, logged() and the simulated head (startHead, control) these
// tests share.
class AxisDataEditorTest : public test::SkyScanRig {
protected:
    AxisDataEditorTest() {
        // Each test starts from the patterned rows, whose stored checksums do not match, so both
        // records are invalid unless a test stores its own; the destructor resets again so no
        // write reaches the next test.
        resetLocalAxisArray();
        // Every date the editor stamps then equals kToday.
        clock.setNow(fromLocalTime(LocalTime{.year = 2025, .month = 7, .day = 4, .hour = 12}));
        // Snapshot of the untouched rows: a refused OK must leave the array equal to it.
        startRows = localAxisArray;
    }
    ~AxisDataEditorTest() override { resetLocalAxisArray(); }

    // A fresh dialog on a fresh view, opened.
    void open() {
        // Each open builds a new view and editor, so reopening rereads both stored records and
        // wasValid reflects them as they are now.
        view = std::make_unique<HeadlessView>();
        editor = std::make_unique<AxisDataEditor>(*view, link, prompt, clock);
        // Records each busy change, true before and false after a wait on the head; without a head
        // nothing is recorded.
        editor->setBusyHook([this](bool busy) { busyCalls.push_back(busy); });
        // Opening reads both records into the view; the "not available" and CRC boxes come from
        // this call.
        editor->OnInitDialog();
    }
    // Entries that pass every check of the column.
    void enterValid(int c) {
        // Exactly one of belt/gear and one of azimuth/zenith per column, so the model and axis
        // checks pass; the address is 1 or 2.
        view->setFieldText(ids(c).serial, "12345");
        view->setFieldText(ids(c).comment, "column " + std::to_string(c + 1));
        view->setFieldText(ids(c).motorAddress, std::to_string(c + 1));
        view->setChecked(ids(c).belt, c == 0);
        view->setChecked(ids(c).gear, c == 1);
        view->setChecked(ids(c).azimuth, c == 0);
        view->setChecked(ids(c).zenith, c == 1);
    }
    std::string field(int id) const { return view->fieldText(id); }
    // The texts of recorded boxes with the given icon, in the order they appeared.
    std::vector<std::string> boxTexts(PromptIcon icon) const {
        std::vector<std::string> texts;
        for (const auto& box : prompt.boxes)
            if (box.icon == icon) texts.push_back(box.text);
        return texts;
    }

    LocalAxisRows startRows{};
    RecordingPrompt prompt;
    std::unique_ptr<HeadlessView> view;
    std::unique_ptr<AxisDataEditor> editor;
    std::vector<bool> busyCalls;
};

// The box opening shows for a record whose stored checksum differs from the one computed over its
// bytes.
std::string crcErrorBox(const AxisDataRecord& r) {
    return "CRC error: expected=" + std::to_string(r.storedChecksum()) +
           "\nActual=" + std::to_string(r.computedChecksum());
}

// Each part comes from C division and remainder of the signed value: for INT32_MIN, year
// -2147483648/10000 = -214748, month -21474836%100 = -36, day -2147483648%100 = -48, joined by
// '-', so negative parts give double dashes.
TEST(AxisDataEditorFormat, DatesShowAsCIntegerDivisionGivesThem) {
    struct Case {
        std::int32_t value;
        const char* shown;
    };
    const Case cases[] = {
        {20040315, "2004-3-15"}, {20261231, "2026-12-31"}, {-1, "0-0--1"},
        {0, "0-0-0"}, {INT32_MIN, "-214748--36--48"},
    };
    for (const Case& c : cases) EXPECT_EQ(formatAxisDate(c.value), c.shown) << c.value;
}

TEST_F(AxisDataEditorTest, WithoutAHeadTheLocalArrayIsShownWrittenAndShownAgain) {
    open();
    const AxisDataRecord row1 = localRecord(0);
    const AxisDataRecord row2 = localRecord(1);
    // Per column, in column order: the "not available" box, then the CRC error, since a patterned
    // row never carries a matching checksum.
    ASSERT_EQ(prompt.boxes.size(), 4U);
    EXPECT_EQ(prompt.boxes[0].text, kNotAvailable);
    EXPECT_EQ(prompt.boxes[0].icon, PromptIcon::Information);
    EXPECT_EQ(prompt.boxes[1].text, crcErrorBox(row1));
    EXPECT_EQ(prompt.boxes[1].icon, PromptIcon::Error);
    EXPECT_EQ(prompt.boxes[2].text, kNotAvailable);
    EXPECT_EQ(prompt.boxes[2].icon, PromptIcon::Information);
    EXPECT_EQ(prompt.boxes[3].text, crcErrorBox(row2));
    // The stored checksum, -14, is longword 14 of row 1; two spaces come before Actual.
    EXPECT_TRUE(logged("CRC: expected=-14  Actual=" + std::to_string(row1.computedChecksum())));
    EXPECT_TRUE(busyCalls.empty());  // nothing to wait for

    // Row 1 is 0, -1, ..., -14: no NUL anywhere after the project, so every text is bounded
    // by its field alone.
    EXPECT_EQ(field(ids(0).project), "");
    EXPECT_EQ(field(ids(0).version), "-1");
    EXPECT_EQ(field(ids(0).motorAddress), "254");  // low byte of -2
    // Longword 3 of row 1 is -3, and formatAxisDate(-3) gives year 0, month 0, day -3.
    EXPECT_EQ(field(ids(0).installDate), "0-0--3");
    EXPECT_EQ(field(ids(0).lastModified), "0-0--4");
    EXPECT_EQ(field(ids(0).serial), "-5");
    // The comment's 32 bytes (offsets 24 to 55) come from negative longwords and hold no NUL, so
    // the field shows all 32.
    EXPECT_EQ(field(ids(0).comment).size(), 32U);
    EXPECT_EQ(field(ids(0).checksum), "-14");
    for (int id : {ids(0).belt, ids(0).gear, ids(0).azimuth, ids(0).zenith}) EXPECT_FALSE(view->isChecked(id)) << id;
    // Row 2's longword 0 is 20: the project is the single byte 20, ended by the zero bytes after
    // it.
    EXPECT_EQ(field(ids(1).project), "\x14");
    EXPECT_EQ(field(ids(1).motorAddress), "22");
    EXPECT_EQ(field(ids(1).installDate), "0-0-23");
    EXPECT_EQ(field(ids(1).checksum), "34");
    // Neither patterned record is valid, which decides whether OK keeps the install date.
    EXPECT_FALSE(editor->wasValid(0));
    EXPECT_FALSE(editor->wasValid(1));

    enterValid(0);
    enterValid(1);
    prompt.boxes.clear();
    ASSERT_TRUE(editor->OnOK());
    // Each column's write finds no head and shows the same text, now with the Error icon; no other
    // box appears.
    EXPECT_EQ(boxTexts(PromptIcon::Error), std::vector<std::string>(2, kNotAvailable));
    EXPECT_EQ(prompt.boxes.size(), 2U);
    // The bytes OK wrote to each row are exactly the record the editor holds for that column.
    EXPECT_EQ(localRecord(0).bytes, editor->record(0).bytes);
    EXPECT_EQ(localRecord(1).bytes, editor->record(1).bytes);
    EXPECT_EQ(localAxisArray[0][15], -15);  // beyond the record

    prompt.boxes.clear();
    open();
    // Reopened, both records carry matching checksums, so only the two "not available" boxes
    // appear.
    EXPECT_EQ(boxTexts(PromptIcon::Information), std::vector<std::string>(2, kNotAvailable));
    EXPECT_EQ(prompt.boxes.size(), 2U);  // no CRC error
    for (int c : {0, 1}) {
        EXPECT_TRUE(editor->wasValid(c));
        EXPECT_EQ(field(ids(c).project), "KTW");
        EXPECT_EQ(field(ids(c).version), "1");
        // Both records were invalid at the first open, so their install dates are today as well.
        EXPECT_EQ(field(ids(c).installDate), kTodayShown);
        EXPECT_EQ(field(ids(c).lastModified), kTodayShown);
        EXPECT_EQ(field(ids(c).serial), "12345");
        EXPECT_EQ(field(ids(c).comment), "column " + std::to_string(c + 1));
        EXPECT_EQ(field(ids(c).motorAddress), std::to_string(c + 1));
        // The shown checksum is the one computed over the written bytes.
        EXPECT_EQ(field(ids(c).checksum), std::to_string(localRecord(c).computedChecksum()));
    }
    EXPECT_TRUE(view->isChecked(ids(0).belt));
    EXPECT_TRUE(view->isChecked(ids(0).azimuth));
    EXPECT_TRUE(view->isChecked(ids(1).gear));
    EXPECT_TRUE(view->isChecked(ids(1).zenith));
    EXPECT_FALSE(view->isChecked(ids(1).belt));
    EXPECT_FALSE(view->isChecked(ids(1).azimuth));
}

// Only a record valid when the dialog opened keeps its install date.
TEST_F(AxisDataEditorTest, InstallDateIsTodayUnlessTheRecordWasValid) {
    struct Case {
        const char* what;
        std::function<void(AxisDataRecord&)> spoil;
        std::int32_t install;
    };
    // Each case spoils column 1's stored record a different way; only the untouched one keeps its
    // install date on OK.
    const Case cases[] = {
        {"valid", [](AxisDataRecord&) {}, 20040315},
        {"checksum wrong", [](AxisDataRecord& r) { r.put32(56, r.storedChecksum() ^ 0x10); }, kToday},
        {"checksum high half set", [](AxisDataRecord& r) { r.put32(56, r.storedChecksum() | 0x10000); }, kToday},
        {"tag wrong", [](AxisDataRecord& r) { r.bytes[2] = 'X'; r.sealChecksum(); }, kToday},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        resetLocalAxisArray();
        AxisDataRecord stored = validRecord(1);
        c.spoil(stored);
        storeLocal(0, stored);
        storeLocal(1, validRecord(2));
        prompt.boxes.clear();
        open();
        // Opening shows the stored install date even for an invalid record; only writing replaces
        // it.
        EXPECT_EQ(field(ids(0).installDate), formatAxisDate(stored.installDate()));
        ASSERT_TRUE(editor->OnOK());  // the shown values pass as they are
        const AxisDataRecord written = localRecord(0);
        EXPECT_TRUE(written.valid());
        EXPECT_EQ(written.installDate(), c.install);
        EXPECT_EQ(written.lastModifiedDate(), kToday);
        // Serial and comment pass through from the stored record unchanged.
        EXPECT_EQ(written.serialNumber(), 77U);
        EXPECT_EQ(written.comment(), "old");
        // Column 2's record was valid, so its install date is kept in every case.
        EXPECT_EQ(localRecord(1).installDate(), 20040315);
    }
}

// Each case changes column 1's valid entries; the first failed check in the order serial,
// comment, address, model, axis is reported and nothing reaches motor 1.
TEST_F(AxisDataEditorTest, ChecksOfOkInTheirOrder) {
    // Exactly 32 characters, the longest comment OK accepts.
    const std::string comment32(32, 'c');
    struct Entry {
        int AxisDataColumnIds::*field;
        std::string text;
    };
    struct Case {
        std::vector<Entry> entries;
        std::vector<int AxisDataColumnIds::*> uncheck;
        std::string refused;  // empty: accepted
        // Check run on the written record when the case is accepted; by default none.
        std::function<void(const AxisDataRecord&)> stored = [](const AxisDataRecord&) {};
    };
    using F = AxisDataColumnIds;
    const std::string commentTooLong = "Comment length cannot be more than 32 characters; your comment is ";
    // Serial: any character after the number, a trailing space included, or a lone space refuses
    // OK; empty writes 0; a leading space or plus sign passes; a negative value is stored as its
    // 32-bit unsigned form (2^32 - 294967296 = 4000000000) and one too large for 32 bits as
    // 4294967295. Address: leading digits count, so "2x" writes 2, and only 1 or 2 pass.
    const Case cases[] = {
        {{{&F::serial, "12a"}}, {}, "Serial must be an integer"},
        {{{&F::serial, " "}}, {}, "Serial must be an integer"},
        {{{&F::serial, "7 "}}, {}, "Serial must be an integer"},
        {{{&F::serial, ""}}, {}, "", [](const AxisDataRecord& r) { EXPECT_EQ(r.serialNumber(), 0U); }},
        {{{&F::serial, " +42"}}, {}, "", [](const AxisDataRecord& r) { EXPECT_EQ(r.serialNumber(), 42U); }},
        // The field shows a serial above 2^31 as "%d" does; it must write back the same.
        {{{&F::serial, "-294967296"}}, {}, "",
         [](const AxisDataRecord& r) { EXPECT_EQ(r.serialNumber(), 4000000000U); }},
        {{{&F::serial, "99999999999"}}, {}, "",
         [](const AxisDataRecord& r) { EXPECT_EQ(r.serialNumber(), 4294967295U); }},
        {{{&F::comment, comment32}}, {}, "",
         [&](const AxisDataRecord& r) {
             // With all 32 comment bytes used, no terminating NUL fits, yet the record stays
             // valid.
             EXPECT_EQ(std::memcmp(r.bytes.data() + 24, comment32.data(), 32), 0);
             EXPECT_TRUE(r.valid());
         }},
        {{{&F::comment, comment32 + "d"}}, {}, commentTooLong + "33"},
        {{{&F::comment, std::string(150, 'e')}}, {}, commentTooLong + "99"},  // the field's text is cut
        {{{&F::comment, ""}}, {}, "", [](const AxisDataRecord& r) { EXPECT_EQ(r.comment(), ""); }},
        {{{&F::motorAddress, "2x"}}, {}, "", [](const AxisDataRecord& r) { EXPECT_EQ(r.motorAddress(), 2); }},
        {{{&F::motorAddress, "3"}}, {}, "Motor address must be 1 or 2"},
        {{{&F::motorAddress, ""}}, {}, "Motor address must be 1 or 2"},
        {{{&F::motorAddress, "257"}}, {}, "Motor address must be 1 or 2"},  // not taken as its low byte
        {{}, {&F::belt}, "You must choose either belt- or gear-driven model"},
        {{}, {&F::azimuth}, "You must choose either az or ze axis"},
        // Several faults: the first in order wins.
        {{{&F::serial, "x"}, {&F::comment, comment32 + "d"}}, {&F::belt}, "Serial must be an integer"},
        {{{&F::comment, comment32 + "d"}, {&F::motorAddress, "9"}}, {}, commentTooLong + "33"},
        {{{&F::motorAddress, "0"}}, {&F::belt, &F::azimuth}, "Motor address must be 1 or 2"},
        {{}, {&F::belt, &F::azimuth}, "You must choose either belt- or gear-driven model"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entries.empty() ? "buttons" : c.entries.front().text);
        resetLocalAxisArray();
        open();
        prompt.boxes.clear();
        enterValid(0);
        enterValid(1);
        // The member pointer picks the control id out of column 1's ids, so each entry replaces
        // one valid value.
        for (const Entry& e : c.entries) view->setFieldText(ids(0).*e.field, e.text);
        for (const auto button : c.uncheck) view->setChecked(ids(0).*button, false);
        const bool closed = editor->OnOK();
        if (c.refused.empty()) {
            EXPECT_TRUE(closed);
            c.stored(localRecord(0));
            EXPECT_EQ(localRecord(0).bytes, editor->record(0).bytes);
        } else {
            EXPECT_FALSE(closed);
            EXPECT_EQ(boxTexts(PromptIcon::Error), std::vector<std::string>{c.refused});
            // A refused column is checked before anything is written, so the array still equals
            // its snapshot.
            EXPECT_EQ(localAxisArray, startRows);
        }
    }
}

TEST_F(AxisDataEditorTest, ColumnTwoRefusedAfterColumnOneWasWritten) {
    open();
    enterValid(0);
    enterValid(1);
    view->setFieldText(ids(0).motorAddress, "2");  // typed, but column 1 still writes motor 1
    view->setFieldText(ids(1).serial, "12a");
    prompt.boxes.clear();
    ASSERT_FALSE(editor->OnOK());
    ASSERT_EQ(prompt.boxes.size(), 2U);
    EXPECT_EQ(prompt.boxes[0].text, kNotAvailable);  // column 1's write
    EXPECT_EQ(prompt.boxes[1].text, "Serial must be an integer");
    // The record's address byte holds what was typed, though the row written is motor 1's.
    EXPECT_EQ(localRecord(0).motorAddress(), 2);
    EXPECT_TRUE(localRecord(0).valid());
    // Row 2 keeps its pattern, 20 + i in longword i.
    EXPECT_EQ(localAxisArray[1][0], 20);  // motor 2 untouched
    EXPECT_EQ(localAxisArray[1][14], 34);

    // Corrected, OK writes both; column 1's install date is still the one of a new record.
    view->setFieldText(ids(1).serial, "8");
    ASSERT_TRUE(editor->OnOK());
    EXPECT_EQ(localRecord(1).serialNumber(), 8U);
    // Validity is the one read at open; the first OK's write does not change it, so column 1 is
    // stamped today again.
    EXPECT_EQ(localRecord(0).installDate(), kToday);
}

#ifndef _WIN32
// These two need the head on skyscan-sim's pseudo-terminal: Linux only (see the fixture).

// One open/OK round trip through the motors' EEPROM on skyscan-sim.
TEST_F(AxisDataEditorTest, RoundTripThroughTheHeadsEeprom) {
    // startHead returns 0 once the simulated head is up.
    ASSERT_EQ(startHead(test::fastSim()), 0);
    open();
    EXPECT_TRUE(prompt.boxes.empty());
    // One busy true/false pair per column, around the read of each motor's record.
    EXPECT_EQ(busyCalls, (std::vector<bool>{true, false, true, false}));
    for (int c : {0, 1}) {
        EXPECT_TRUE(editor->wasValid(c));
        EXPECT_EQ(field(ids(c).project), "KTW");
        EXPECT_EQ(field(ids(c).installDate), "2004-3-15");
        EXPECT_EQ(field(ids(c).comment), "skyscan-sim motor " + std::to_string(c + 1));
        EXPECT_EQ(field(ids(c).motorAddress), std::to_string(c + 1));
        EXPECT_EQ(field(ids(c).serial), std::to_string(1001 + c));
        EXPECT_TRUE(view->isChecked(ids(c).belt));
    }
    const std::string checksum = field(ids(1).checksum);
    // Stored and computed checksums agree and equal the checksum field.
    EXPECT_TRUE(logged("CRC: expected=" + checksum + "  Actual=" + checksum));

    view->setFieldText(ids(1).comment, "zenith motor replaced");
    view->setChecked(ids(1).belt, false);
    view->setChecked(ids(1).gear, true);
    busyCalls.clear();
    ASSERT_TRUE(editor->OnOK());
    // Writing waits on the head once per column as well.
    EXPECT_EQ(busyCalls, (std::vector<bool>{true, false, true, false}));
    EXPECT_TRUE(prompt.boxes.empty());

    open();
    EXPECT_TRUE(prompt.boxes.empty());
    EXPECT_EQ(field(ids(0).comment), "skyscan-sim motor 1");
    EXPECT_EQ(field(ids(1).comment), "zenith motor replaced");
    EXPECT_TRUE(view->isChecked(ids(1).gear));
    EXPECT_FALSE(view->isChecked(ids(1).belt));
    for (int c : {0, 1}) {
        EXPECT_TRUE(editor->wasValid(c));
        // A record valid at open keeps its install date; only last-modified moves to today.
        EXPECT_EQ(field(ids(c).installDate), "2004-3-15");
        EXPECT_EQ(field(ids(c).lastModified), kTodayShown);
    }
}

// A head that stops answering: the record stays as the dialog held it (empty, so invalid by
// its tag), and OK still closes the dialog though nothing could be written.
TEST_F(AxisDataEditorTest, SilentHeadShowsAnEmptyRecordAndOkStillCloses) {
    ASSERT_EQ(startHead(test::fastSim()), 0);
    control("silent on");
    open();
    EXPECT_TRUE(prompt.boxes.empty());  // zero bytes carry a matching zero checksum
    EXPECT_FALSE(editor->wasValid(0));
    EXPECT_EQ(field(ids(0).project), "");
    // Zero bytes read back as date 0.
    EXPECT_EQ(field(ids(0).installDate), "0-0-0");
    enterValid(0);
    enterValid(1);
    // A write that reached nothing shows no box and does not keep OK from closing.
    EXPECT_TRUE(editor->OnOK());
    EXPECT_TRUE(prompt.boxes.empty());
    // The record was not valid at open, so OK stamps today as its install date.
    EXPECT_EQ(editor->record(0).installDate(), kToday);
}

#endif  // _WIN32

}  // namespace
}  // namespace talvane
