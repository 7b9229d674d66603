// The axis data dialog's widgets reach the editor: fields and buttons found by control id,
// OK and Cancel pressed as the operator would, with no head (the local array).

#include "gui/axis_data_edit_dlg.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include <functional>
#include <string>
#include <vector>

#include "gui/main_window.h"
#include "log/station_log.h"
#include "platform/clock.h"
#include "platform/operator_prompt.h"
#include "pointing/axis_data.h"
#include "pointing/skyscan_link.h"

namespace talvane {
namespace {

// The first box OK shows when there is no head; boxes are compared by their whole text.
constexpr const char* kNotAvailable = "Skyscan not available.\n\nUsing local array for testing.";

// Each test starts and ends with the local array cleared and the clock at one fixed local time, so
// stored records and dates are predictable.
class AxisDataEditDlgTest : public ::testing::Test {
protected:
    AxisDataEditDlgTest() {
        resetLocalAxisArray();
        clock.setNow(fromLocalTime(LocalTime{.year = 2025, .month = 7, .day = 4, .hour = 12}));
    }
    ~AxisDataEditDlgTest() override { resetLocalAxisArray(); }

    template <class Widget>
    static Widget* control(QWidget& dlg, int id) {
        auto* w = dlg.findChild<Widget*>(QString::number(id));
        if (!w) ADD_FAILURE() << "no control " << id;
        return w;
    }
    // Runs the dialog modally; `operate` acts on it once it is up. Returns exec()'s result.
    int run(const std::function<void(AxisDataEditDlg&)>& operate) {
        AxisDataEditDlg dlg(link, prompt, clock);
        // The zero-delay timer fires once exec() has its modal loop running; operate must close
        // the dialog, or exec() never returns.
        QTimer::singleShot(0, &dlg, [&] { operate(dlg); });
        return dlg.exec();
    }
    void enter(QWidget& dlg, int column, const char* serial, const char* address) {
        // Fills one column as the operator would: serial, motor address, a comment numbered from
        // 1, and the gear and zenith buttons.
        const AxisDataColumnIds& id = axisctl::kColumns[column];
        control<QLineEdit>(dlg, id.serial)->setText(serial);
        control<QLineEdit>(dlg, id.motorAddress)->setText(address);
        control<QLineEdit>(dlg, id.comment)->setText(QString("comment %1").arg(column + 1));
        control<QRadioButton>(dlg, id.gear)->click();
        control<QRadioButton>(dlg, id.zenith)->click();
    }
    // The texts of every box shown so far, in order.
    std::vector<std::string> texts() const {
        std::vector<std::string> t;
        for (const auto& box : prompt.boxes) t.push_back(box.text);
        return t;
    }
    // Decodes one column of the local array back into a record.
    static AxisDataRecord stored(int column) {
        return AxisDataRecord::fromLongwords(
            std::span<const std::int32_t, kAxisDataLongwords>(localAxisArray[column].data(), kAxisDataLongwords));
    }

    ManualClock clock;
    StationLog log{clock};
    SkyScanLink link{log};
    RecordingPrompt prompt;
};

TEST_F(AxisDataEditDlgTest, ControlsCarryTheirIdsAndReadOnlyFieldsLookIt) {
    run([&](AxisDataEditDlg& dlg) {
        EXPECT_EQ(dlg.windowTitle(), "Skyscan axis data");
        EXPECT_TRUE(dlg.isModal());
        for (const AxisDataColumnIds& id : axisctl::kColumns) {
            for (int ro : {id.project, id.version, id.installDate, id.lastModified, id.checksum}) {
                const QLineEdit* edit = control<QLineEdit>(dlg, ro);
                ASSERT_NE(edit, nullptr);
                EXPECT_TRUE(edit->isReadOnly()) << ro;
                EXPECT_EQ(edit->palette().color(QPalette::Base), readOnlyColour()) << ro;
            }
            for (int rw : {id.serial, id.motorAddress, id.comment}) {
                ASSERT_NE(control<QLineEdit>(dlg, rw), nullptr);
                EXPECT_FALSE(control<QLineEdit>(dlg, rw)->isReadOnly()) << rw;
            }
            for (int radio : {id.belt, id.gear, id.azimuth, id.zenith}) {
                ASSERT_NE(control<QRadioButton>(dlg, radio), nullptr);
                EXPECT_FALSE(control<QRadioButton>(dlg, radio)->isChecked()) << radio;
            }
        }
        // The pairs of the two columns are independent, and a chosen button can be cleared
        // again (the record may hold neither value).
        control<QRadioButton>(dlg, 1069)->click();
        control<QRadioButton>(dlg, 1074)->click();
        EXPECT_TRUE(dlg.isChecked(1069));
        // setChecked(false) clears just 1069; 1074 in the other column stays checked.
        dlg.setChecked(1069, false);
        EXPECT_FALSE(control<QRadioButton>(dlg, 1069)->isChecked());
        EXPECT_TRUE(control<QRadioButton>(dlg, 1074)->isChecked());
        // Button 2 is Cancel; it closes the dialog and ends run().
        control<QPushButton>(dlg, 2)->click();
    });
    EXPECT_EQ(localAxisArray[0][0], 0);  // Cancel wrote nothing
}

TEST_F(AxisDataEditDlgTest, OkWritesWhatWasTypedAndStaysOpenOnARefusal) {
    const int result = run([&](AxisDataEditDlg& dlg) {
        EXPECT_EQ(control<QLineEdit>(dlg, 1065)->text(), "-14");
        // 4000000000 is above the largest int32, so it must survive as an unsigned serial.
        enter(dlg, 0, "4000000000", "1");
        enter(dlg, 1, "5", "3");
        // One byte per character: 32 accented letters still fit the comment.
        control<QLineEdit>(dlg, 1067)->setText(QString(32, QChar(0xE9)));
        // Cleared so that only the boxes from the first OK are compared.
        prompt.boxes.clear();
        // The first OK shows the not-available box, then refuses column 1's motor address 3, and
        // leaves the dialog open.
        control<QPushButton>(dlg, 1)->click();
        EXPECT_TRUE(dlg.isVisible());
        EXPECT_EQ(texts(), (std::vector<std::string>{kNotAvailable, "Motor address must be 1 or 2"}));

        // 1072 is column 1's motor address; with 2 the second OK succeeds and closes the dialog.
        control<QLineEdit>(dlg, 1072)->setText("2");
        control<QPushButton>(dlg, 1)->click();
    });
    EXPECT_EQ(result, QDialog::Accepted);
    EXPECT_EQ(stored(0).serialNumber(), 4000000000U);
    // Each of the 32 characters is stored as the single byte 0xE9.
    EXPECT_EQ(stored(0).comment(), std::string(32, '\xE9'));
    EXPECT_EQ(stored(1).motorAddress(), 2);
    // The gear and zenith buttons clicked in enter() read back as 2.
    EXPECT_EQ(stored(1).model(), 2);
    EXPECT_EQ(stored(1).axis(), 2);
    EXPECT_TRUE(stored(1).valid());

    // Reopened, the dialog shows what was written.
    run([&](AxisDataEditDlg& dlg) {
        EXPECT_EQ(control<QLineEdit>(dlg, 1057)->text(), "KTW");
        EXPECT_EQ(control<QLineEdit>(dlg, 1062)->text(), "2025-7-4");
        EXPECT_EQ(control<QLineEdit>(dlg, 1068)->text(), "comment 2");
        EXPECT_EQ(control<QLineEdit>(dlg, 1067)->text(), QString(32, QChar(0xE9)));
        EXPECT_TRUE(control<QRadioButton>(dlg, 1074)->isChecked());
        EXPECT_FALSE(control<QRadioButton>(dlg, 1070)->isChecked());
        // reject() closes without writing, ending the second run.
        dlg.reject();
    });
}

}  // namespace
}  // namespace talvane
