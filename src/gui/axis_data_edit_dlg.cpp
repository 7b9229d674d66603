/*
 * Builds a modal Qt dialog for axis data in two side-by-side columns, and leaves the logic to
 * editor_. The kRows table drives the grid: each row has a label, then one widget per column,
 * whose ids come from axisctl::kColumns through pointers to members. Line edits and radio buttons
 * are kept in maps keyed by those ids. editor_ reads and writes the fields through setFieldText,
 * fieldText, setChecked and isChecked. exec runs editor_.OnInitDialog before the dialog is shown,
 * and accept closes it only when editor_.OnOK agrees.
 */
#include "gui/axis_data_edit_dlg.h"

#include <QApplication>
#include <QButtonGroup>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "gui/gui_thread.h"
#include "gui/main_window.h"
#include "platform/thread_check.h"

namespace talvane {

namespace {

enum class RowKind { ReadOnlyEdit, Edit, Radios };

struct Row {
    const char* label;
    RowKind kind;
    // A pointer to a member of AxisDataColumnIds lets one row describe both columns: ids.*first
    // picks that column's id.
    int AxisDataColumnIds::*first;
    // Left null on the other rows, which never read it.
    int AxisDataColumnIds::*second = nullptr;  // radio rows only
    const char* firstText = nullptr;
    const char* secondText = nullptr;
};

// The dialog's rows, top to bottom.
const Row kRows[] = {
    {"Project", RowKind::ReadOnlyEdit, &AxisDataColumnIds::project},
    {"Data structure version", RowKind::ReadOnlyEdit, &AxisDataColumnIds::version},
    {"Model", RowKind::Radios, &AxisDataColumnIds::belt, &AxisDataColumnIds::gear, "Skyscan (belt)",
     "Skyscan (gear)"},
    {"Date install", RowKind::ReadOnlyEdit, &AxisDataColumnIds::installDate},
    {"Date last modified", RowKind::ReadOnlyEdit, &AxisDataColumnIds::lastModified},
    {"Serial number", RowKind::Edit, &AxisDataColumnIds::serial},
    {"Motor address", RowKind::Edit, &AxisDataColumnIds::motorAddress},
    {"Axis", RowKind::Radios, &AxisDataColumnIds::azimuth, &AxisDataColumnIds::zenith, "Azimuth", "Zenith"},
    {"Comment", RowKind::Edit, &AxisDataColumnIds::comment},
    {"Checksum", RowKind::ReadOnlyEdit, &AxisDataColumnIds::checksum},
};

QString idName(int id) { return QString::number(id); }

}  // namespace

AxisDataEditDlg::AxisDataEditDlg(SkyScanLink& link, OperatorPrompt& prompt, const Clock& clock, QWidget* parent)
    : QDialog(parent), editor_(*this, link, prompt, clock) {
    setObjectName(idName(axisctl::kDialog));
    setWindowTitle("Skyscan axis data");
    setModal(true);

    auto* grid = new QGridLayout;
    int row = 0;
    for (const Row& r : kRows) {
        grid->addWidget(new QLabel(r.label, this), row, 0);
        for (int c = 0; c < 2; ++c) {
            // Columns 0 and 1 of the id table go into grid columns 1 and 2; grid column 0 holds
            // the label.
            const AxisDataColumnIds& ids = axisctl::kColumns[c];
            if (r.kind == RowKind::Radios)
                addRadioPair(grid, row, c + 1, ids.*r.first, ids.*r.second, r.firstText, r.secondText);
            else
                addEdit(grid, row, c + 1, ids.*r.first, r.kind == RowKind::ReadOnlyEdit);
        }
        ++row;
    }
    // Equal stretch keeps the two data columns the same width.
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(2, 1);

    auto* ok = new QPushButton("OK", this);
    ok->setObjectName(idName(ctl::kOk));
    ok->setDefault(true);
    auto* cancel = new QPushButton("Cancel", this);
    cancel->setObjectName(idName(ctl::kCancel));
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(buttons);
    setMinimumWidth(560);

    // The override cursor is a stack, so each busy true needs a matching false to restore the
    // cursor.
    editor_.setBusyHook([](bool busy) {
        if (busy)
            QApplication::setOverrideCursor(Qt::WaitCursor);
        else
            QApplication::restoreOverrideCursor();
    });
}

void AxisDataEditDlg::addEdit(QGridLayout* grid, int row, int column, int id, bool readOnly) {
    auto* edit = new QLineEdit(this);
    edit->setObjectName(idName(id));
    if (readOnly) setFieldReadOnly(edit);
    grid->addWidget(edit, row, column);
    // Fields are found by id; a repeated id would leave only the last widget reachable.
    edits_[id] = edit;
}

void AxisDataEditDlg::addRadioPair(QGridLayout* grid, int row, int column, int firstId, int secondId,
                                   const char* firstText, const char* secondText) {
    // Each pair is its own exclusive group: the two columns choose independently.
    auto* group = new QButtonGroup(this);
    auto* box = new QWidget(this);
    auto* pair = new QVBoxLayout(box);
    pair->setContentsMargins(0, 0, 0, 0);
    for (const auto& [id, text] : {std::pair{firstId, firstText}, std::pair{secondId, secondText}}) {
        auto* radio = new QRadioButton(text, box);
        radio->setObjectName(idName(id));
        group->addButton(radio);
        pair->addWidget(radio);
        radios_[id] = radio;
        // Each id also maps to its pair's group, which setChecked needs in order to lift
        // exclusivity.
        radioGroups_[id] = group;
    }
    grid->addWidget(box, row, column);
}

int AxisDataEditDlg::exec() {
    // Fields are filled before the event loop starts, so the dialog opens showing the record.
    editor_.OnInitDialog();
    return QDialog::exec();
}

void AxisDataEditDlg::accept() {
    // A refused column leaves the dialog open for the operator to correct it.
    if (editor_.OnOK()) QDialog::accept();
}

void AxisDataEditDlg::setCaption(const std::string& caption) { setWindowTitle(QString::fromStdString(caption)); }

void AxisDataEditDlg::setFieldText(int id, const std::string& text) {
    TALVANE_ASSERT_THREAD(onGuiThread(), "the axis data editor's fields are GUI thread only");
    const auto it = edits_.find(id);
    if (it == edits_.end()) return;
    // Text passes through as Latin-1, one byte per character, in both this and fieldText.
    it->second->setText(QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size())));
    it->second->setCursorPosition(0);  // a long comment shows its start
}

std::string AxisDataEditDlg::fieldText(int id) const {
    TALVANE_ASSERT_THREAD(onGuiThread(), "the axis data editor's fields are GUI thread only");
    const auto it = edits_.find(id);
    // An unknown id reads as an empty string.
    return it == edits_.end() ? std::string() : it->second->text().toLatin1().toStdString();
}

void AxisDataEditDlg::setChecked(int id, bool checked) {
    TALVANE_ASSERT_THREAD(onGuiThread(), "the axis data editor's fields are GUI thread only");
    const auto it = radios_.find(id);
    if (it == radios_.end()) return;
    // An exclusive group refuses to turn its checked button off; the editor clears a pair
    // before it sets one, as a record may hold neither value.
    QButtonGroup* group = radioGroups_.at(id);
    // Example: setChecked(id, false) makes the group non-exclusive, unchecks the button, then
    // restores exclusivity with neither button on.
    group->setExclusive(checked);
    it->second->setChecked(checked);
    group->setExclusive(true);
}

bool AxisDataEditDlg::isChecked(int id) const {
    TALVANE_ASSERT_THREAD(onGuiThread(), "the axis data editor's fields are GUI thread only");
    const auto it = radios_.find(id);
    // An unknown id reads as unchecked.
    return it != radios_.end() && it->second->isChecked();
}

void runAxisDataEditDlg(QWidget* parent, SkyScanLink& link, OperatorPrompt& prompt, const Clock& clock) {
    // The dialog lives on the stack for the length of the modal loop; exec's result is not passed
    // back.
    AxisDataEditDlg dlg(link, prompt, clock, parent);
    dlg.exec();
}

}  // namespace talvane
