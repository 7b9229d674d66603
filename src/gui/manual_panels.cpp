/*
 * Fills the main window's panels with the manual controls and puts each under its control id.
 * PanelBuilder creates widgets inside one panel's group box: fields and radio buttons are
 * registered with the window through bindField and bindCheckable, while buttons and arrows only
 * carry their id as object name and are found later by findControl. buildManualPanels must run
 * after the window has made its panels; it builds every panel, pins the board and filter panels'
 * controls to the top, and then joins each pair of arrows to its field by kBuddyRanges.
 * UpDownArrows is the pair of arrow buttons that reports +1 for up and -1 for down.
 */
#include "gui/manual_panels.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <tuple>
#include <utility>

#include "commands/ephemeris.h"
#include "gui/main_window.h"
#include "pointing/motion_supervision.h"

namespace talvane {

namespace {

constexpr int kDigitalInputBits = 15;  // 1100-1114; bit 15 has no box
// With 15 boxes at 8 per row, bits 0-7 fill row 0 and bits 8-14 row 1, leaving row 2 for the read
// button.
constexpr int kInputBoxesPerRow = 8;
// Pixel size of each arrow button.
constexpr int kArrowWidth = 20;
constexpr int kArrowHeight = 13;

// Makes the controls of one panel; the window binds each to its id.
class PanelBuilder {
public:
    // window.panel() throws if the panel was never made, so the window's layout must exist first.
    PanelBuilder(MainWindow& window, MainWindow::Panel panel)
        : window_(window), box_(window.panel(panel)), grid_(window.panelLayout(panel)) {}

    QGridLayout* grid() const { return grid_; }
    QWidget* box() const { return box_; }

    QLabel* label(const char* text, Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter) {
        auto* l = new QLabel(text, box_);
        l->setAlignment(align);
        return l;
    }

    // An edit field wide enough for `chars` digits.
    QLineEdit* field(int id, int chars, bool readOnly = false) {
        auto* edit = new QLineEdit(box_);
        edit->setReadOnly(readOnly);
        const QFontMetrics metrics(edit->font());
        // The width is the advance of `chars` zeros plus 14 pixels for frame and margins; e.g.
        // chars 8 fits "00000000".
        edit->setFixedWidth(metrics.horizontalAdvance(QString(chars, QLatin1Char('0'))) + 14);
        // The read-only state is set before binding so bindField gives the edit the read-only
        // background.
        window_.bindField(id, edit);
        return edit;
    }

    QPushButton* button(int id, const char* text) {
        auto* b = new QPushButton(text, box_);
        // Buttons are not bound; the object name alone lets connectClick find them by id.
        b->setObjectName(QString::number(id));
        b->setAutoDefault(false);  // Enter stays with OK
        return b;
    }

    QRadioButton* radio(int id, const char* text, QButtonGroup* group) {
        auto* r = new QRadioButton(text, box_);
        // The radio joins its group before binding, so a pending check applied by bindCheckable
        // already follows the group's exclusivity.
        group->addButton(r);
        window_.bindCheckable(id, r);
        return r;
    }

    // Parented to the box, the group lives as long as the panel; each group makes its own radios
    // exclusive among themselves.
    QButtonGroup* group() { return new QButtonGroup(box_); }

    UpDownArrows* arrows(int id) {
        auto* a = new UpDownArrows(box_);
        a->setObjectName(QString::number(id));
        return a;
    }

    // An integer field with its arrows beside it.
    QWidget* fieldWithArrows(int fieldId, int arrowsId, int chars) {
        auto* pair = new QWidget(box_);
        auto* row = new QHBoxLayout(pair);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(1);
        row->addWidget(field(fieldId, chars));  // the layout makes `pair` their parent
        row->addWidget(arrows(arrowsId));
        row->addStretch(1);
        return pair;
    }

    // A row of widgets in one cell span, packed to the left.
    QHBoxLayout* row(int gridRow, int column = 0, int span = -1) {
        auto* r = new QHBoxLayout;
        // A span of -1 extends the layout to the grid's last column.
        grid_->addLayout(r, gridRow, column, 1, span);
        return r;
    }

private:
    MainWindow& window_;
    QWidget* box_;
    QGridLayout* grid_;
};

// The arrows beside an integer field step the field within a range, as a spin control
// with a buddy field does; text that is not a number steps from the range's lower end.
void attachBuddy(const BuddyRange& range, UpDownArrows* arrows, QLineEdit* edit) {
    // Connected while the window is built, before any Step handler is wired, so this slot runs
    // first and the handler sees the stepped text. Example with range 0..15: "15" stepped up
    // clamps to 15, and non-numeric text stepped up gives 1, stepped down 0. setText emits
    // textChanged, so a TextChange handler on the field runs as well.
    QObject::connect(arrows, &UpDownArrows::stepped, edit, [range, edit](int direction) {
        bool ok = false;
        const int current = edit->text().trimmed().toInt(&ok);
        const int next = std::clamp((ok ? current : range.minimum) + direction, range.minimum, range.maximum);
        edit->setText(QString::number(next));
    });
}

void buildLog(MainWindow& window) {
    PanelBuilder p(window, MainWindow::Panel::Log);
    // The buttons sit under the log list in grid row 1, spanning the list's columns.
    QHBoxLayout* buttons = p.row(1, 0, MainWindow::kLogColumns);
    buttons->addWidget(p.button(ctl::kCopyLog, "Copy log"));
    buttons->addWidget(p.button(ctl::kTestLog, "Test log"));
    buttons->addStretch(1);
}

void buildDigitalOutput(MainWindow& window) {
    PanelBuilder p(window, MainWindow::Panel::DigitalOutput);
    QGridLayout* g = p.grid();
    g->addWidget(p.label("Bit"), 0, 0);
    g->addWidget(p.fieldWithArrows(ctl::kBitNumber, ctl::kBitNumberArrows, 3), 0, 1);
    g->addWidget(p.label("Pulse width, ms"), 0, 2, Qt::AlignRight);
    g->addWidget(p.field(ctl::kPulseWidthMs, 6), 0, 3);

    QButtonGroup* polarity = p.group();
    g->addWidget(p.radio(ctl::kPulsePositive, "Positive-going", polarity), 1, 0, 1, 2);
    g->addWidget(p.radio(ctl::kPulseNegative, "Negative-going", polarity), 1, 2);
    g->addWidget(p.button(ctl::kSendPulse, "Send pulse"), 1, 3);

    QButtonGroup* level = p.group();
    g->addWidget(p.label("Level"), 2, 0);
    QHBoxLayout* levels = p.row(2, 1, 3);
    levels->addWidget(p.radio(ctl::kLevelLo, "Lo (<= 0.5 volts)", level));
    levels->addWidget(p.radio(ctl::kLevelHi, "Hi (>= 2.4 volts)", level));
    levels->addStretch(1);
    // Column 2 takes the spare width, keeping the fields at the left and right edges.
    g->setColumnStretch(2, 1);
}

void buildPulseTrain(MainWindow& window) {
    PanelBuilder p(window, MainWindow::Panel::PulseTrain);
    QGridLayout* g = p.grid();
    g->addWidget(p.label("Channel"), 0, 0);
    g->addWidget(p.fieldWithArrows(ctl::kCounterChannel, ctl::kCounterChannelArrows, 3), 0, 1);
    g->addWidget(p.label("Frequency, Hz"), 0, 2, Qt::AlignRight);
    g->addWidget(p.field(ctl::kTrainFrequency, 8), 0, 3);
    g->addWidget(p.label("Pulses"), 1, 0);
    g->addWidget(p.field(ctl::kTrainPulseCount, 6), 1, 1);
    g->addWidget(p.label("Width, \u00b5s"), 1, 2, Qt::AlignRight);
    g->addWidget(p.field(ctl::kTrainWidthUs, 8), 1, 3);

    QButtonGroup* polarity = p.group();
    g->addWidget(p.radio(ctl::kTrainPositive, "Positive-going", polarity), 2, 0, 1, 2);
    g->addWidget(p.radio(ctl::kTrainNegative, "Negative-going", polarity), 2, 2);
    g->addWidget(p.button(ctl::kStartPulseTrain, "Start pulse train"), 3, 2, 1, 2, Qt::AlignRight);
    g->setColumnStretch(2, 1);
}

void buildAnalogInput(MainWindow& window) {
    PanelBuilder p(window, MainWindow::Panel::AnalogInput);
    QGridLayout* g = p.grid();
    g->addWidget(p.label("D/A input channel"), 0, 0);
    g->addWidget(p.fieldWithArrows(ctl::kAnalogChannel, ctl::kAnalogChannelArrows, 3), 0, 1);

    QButtonGroup* configuration = p.group();
    QHBoxLayout* configurations = p.row(1, 0, 4);
    configurations->addWidget(p.radio(ctl::kSingleEnded, "Single-ended", configuration));
    configurations->addWidget(p.radio(ctl::kDifferential, "Differential", configuration));
    configurations->addWidget(p.radio(ctl::kPseudoDifferential, "Pseudo-differential", configuration));
    configurations->addStretch(1);

    g->addWidget(p.label("Range, volts"), 2, 0);
    QHBoxLayout* range = p.row(2, 1, 3);
    range->addWidget(p.field(ctl::kRangeLow, 6));
    range->addWidget(p.label("to"));
    range->addWidget(p.field(ctl::kRangeHigh, 6));
    range->addStretch(1);

    g->addWidget(p.label("Cutoff filter, Hz"), 3, 0);
    g->addWidget(p.field(ctl::kCutoffFrequency, 8), 3, 1);

    g->addWidget(p.button(ctl::kSampleVoltage, "Sample voltage"), 4, 0);
    QHBoxLayout* result = p.row(4, 1, 3);
    result->addWidget(p.label("A/D voltage"));
    result->addWidget(p.field(ctl::kMeasuredVoltage, 10, true));
    result->addStretch(1);
    g->setColumnStretch(3, 1);
}

void buildDigitalInputs(MainWindow& window) {
    PanelBuilder p(window, MainWindow::Panel::DigitalInputs);
    QGridLayout* g = p.grid();
    for (int bit = 0; bit < kDigitalInputBits; ++bit) {
        auto* box = new QCheckBox(QString::number(bit), p.box());
        // Only the core sets these through bindCheckable's id; reading them is the button below.
        box->setEnabled(false);  // shows the inputs; the operator cannot change them
        // Ids run consecutively from kDigitalInput0, e.g. bit 9 is kDigitalInput0 + 9 at row 1,
        // column 1.
        window.bindCheckable(ctl::kDigitalInput0 + bit, box);
        g->addWidget(box, bit / kInputBoxesPerRow, bit % kInputBoxesPerRow);
    }
    g->addWidget(p.button(ctl::kReadDigitalInputs, "Read digital inputs"), 2, 0, 1, kInputBoxesPerRow,
                 Qt::AlignLeft);
}

void buildPointingHead(MainWindow& window) {
    PanelBuilder p(window, MainWindow::Panel::PointingHead);
    QGridLayout* g = p.grid();
    const Qt::Alignment centre = Qt::AlignHCenter | Qt::AlignBottom;
    g->addWidget(p.label("Desired position", centre), 0, 1);
    g->addWidget(p.label("Coarse", centre), 0, 2);
    g->addWidget(p.label("Medium", centre), 0, 3);
    g->addWidget(p.label("Fine", centre), 0, 4);
    g->addWidget(p.label("Last", centre), 0, 6);
    g->addWidget(p.label("Move, sec", centre), 0, 7);

    // One grid row per axis; the last-move and seconds fields use PointingMotion's field ids.
    struct AxisRow {
        const char* name;
        int desired, coarse, medium, fine, last, seconds;
    };
    const AxisRow rows[] = {
        {"Az", ctl::kDesiredAz, ctl::kAzCoarse, ctl::kAzMedium, ctl::kAzFine, PointingMotion::kFieldLastAzimuth,
         PointingMotion::kFieldAzimuthSeconds},
        {"Ze", ctl::kDesiredZe, ctl::kZeCoarse, ctl::kZeMedium, ctl::kZeFine, PointingMotion::kFieldLastZenith,
         PointingMotion::kFieldZenithSeconds},
    };
    int r = 1;
    for (const AxisRow& axis : rows) {
        g->addWidget(p.label(axis.name), r, 0);
        g->addWidget(p.field(axis.desired, 8), r, 1, Qt::AlignHCenter);
        g->addWidget(p.arrows(axis.coarse), r, 2, Qt::AlignHCenter);
        g->addWidget(p.arrows(axis.medium), r, 3, Qt::AlignHCenter);
        g->addWidget(p.arrows(axis.fine), r, 4, Qt::AlignHCenter);
        g->addWidget(p.field(axis.last, 8, true), r, 6);
        g->addWidget(p.field(axis.seconds, 6, true), r, 7);
        ++r;
    }
    // Column 5 is an empty spacer between the arrows and the last-move fields and takes the spare
    // width.
    g->setColumnMinimumWidth(5, 12);
    g->setColumnStretch(5, 1);

    // After the two axis rows r is 3, so the buttons take row 3 and the hidden serial controls row
    // 4.
    QHBoxLayout* buttons = p.row(r++, 0, 8);
    buttons->addWidget(p.button(ctl::kMovePointingHead, "Move pointing head"));
    buttons->addStretch(1);
    buttons->addWidget(p.button(ctl::kInitSkyScan, "Initialize SkyScan"));
    buttons->addWidget(p.button(ctl::kHomeSkyScan, "Home SkyScan"));
    QPushButton* axisData = p.button(ctl::kEditAxisData, "Edit axis data");
    // The button feeds the window's axisDataEditRequested signal, which connectClick uses for
    // kEditAxisData.
    QObject::connect(axisData, &QPushButton::clicked, &window, &MainWindow::axisDataEditRequested);
    buttons->addWidget(axisData);

    // The serial settings of "Initialize SkyScan" stay at their start-up values: their
    // controls exist for the values' exchange but are never shown.
    auto* speed = new QComboBox(p.box());
    for (const char* item : kSerialSpeedItems) speed->addItem(item);
    // The default choice comes from a default ManualValues; a text the core set earlier replaces
    // it when bindField applies the pending value.
    speed->setCurrentIndex(ManualValues{}.serialSpeedChoice);
    window.bindField(ctl::kSerialSpeed, speed);
    QHBoxLayout* serial = p.row(r, 0, 8);
    serial->addWidget(speed);
    for (auto [id, text] : {std::pair{ctl::kInterCharTimeout, "Inter-char"}, std::pair{ctl::kPerCharTimeout, "Per-char"},
                            std::pair{ctl::kAddlTimeout, "Addl"}}) {
        QLabel* l = p.label(text);
        serial->addWidget(l);
        serial->addWidget(p.field(id, 5));
        // Each label is hidden here; the fields and the list are hidden by id below.
        l->hide();
    }
    for (int id : {ctl::kSerialSpeed, ctl::kInterCharTimeout, ctl::kPerCharTimeout, ctl::kAddlTimeout})
        findControl<QWidget>(*p.box(), id)->hide();
}

void buildReference(MainWindow& window) {
    PanelBuilder p(window, MainWindow::Panel::Reference);
    QGridLayout* g = p.grid();
    // Copy goes in the column just right of the reference list's span.
    g->addWidget(p.button(ctl::kCopyReference, "Copy"), 0, MainWindow::kReferenceListColumns, Qt::AlignLeft);
    g->addWidget(p.label("Az"), 1, 0);
    g->addWidget(p.field(Ephemeris::kFieldAzimuth, 8, true), 1, 1);
    g->addWidget(p.label("Ze"), 1, 2, Qt::AlignRight);
    g->addWidget(p.field(Ephemeris::kFieldZenith, 8, true), 1, 3);
    g->addWidget(p.label("Time"), 2, 0);
    // The time field spans the same columns as the reference list above it.
    g->addWidget(p.field(Ephemeris::kFieldTime, 24, true), 2, 1, 1, MainWindow::kReferenceListColumns);
    // The column after the Copy button takes the spare width, keeping the controls packed to the
    // left.
    g->setColumnStretch(MainWindow::kReferenceListColumns + 1, 1);
}

void buildFilter(MainWindow& window) {
    PanelBuilder p(window, MainWindow::Panel::Filter);
    QGridLayout* g = p.grid();
    g->addWidget(p.label("Value"), 0, 0);
    g->addWidget(p.fieldWithArrows(ctl::kFilterValue, ctl::kFilterValueArrows, 3), 0, 1);
    g->addWidget(p.button(ctl::kFilter, "Filter"), 1, 0, 1, 2, Qt::AlignLeft);
}

void buildColourWheel(MainWindow& window) {
    PanelBuilder p(window, MainWindow::Panel::ColourWheel);
    QGridLayout* g = p.grid();
    // One heading over the three fields: requested, current and remaining position.
    g->addWidget(p.label("ColWhl: RqPos CurrPos Rem"), 0, 0, 1, 3);
    // Only the requested position is editable; the other two are read-only.
    g->addWidget(p.field(ctl::kWheelRequested, 4), 1, 0);
    g->addWidget(p.field(ctl::kWheelCurrent, 4, true), 1, 1);
    g->addWidget(p.field(ctl::kWheelRemaining, 4, true), 1, 2);
    g->setColumnStretch(3, 1);
}

}  // namespace

UpDownArrows::UpDownArrows(QWidget* parent)
    : QWidget(parent), up_(new QToolButton(this)), down_(new QToolButton(this)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // Up reports +1 and down -1; connectControls negates this for Step handlers.
    for (auto [button, arrow, name, direction] :
         {std::tuple{up_, Qt::UpArrow, "up", 1}, std::tuple{down_, Qt::DownArrow, "down", -1}}) {
        button->setArrowType(arrow);
        button->setObjectName(name);
        // Auto-repeat makes a held arrow emit clicked, and so stepped, repeatedly.
        button->setAutoRepeat(true);
        // No focus, so clicking an arrow leaves the keyboard focus in the field.
        button->setFocusPolicy(Qt::NoFocus);
        button->setFixedSize(kArrowWidth, kArrowHeight);
        connect(button, &QToolButton::clicked, this, [this, direction] { Q_EMIT stepped(direction); });
        column->addWidget(button);
    }
    // Fixed in both directions, so the pair keeps the two buttons' size in any cell.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void buildManualPanels(MainWindow& window) {
    buildLog(window);
    buildDigitalOutput(window);
    buildPulseTrain(window);
    buildAnalogInput(window);
    buildDigitalInputs(window);
    buildPointingHead(window);
    buildReference(window);
    buildFilter(window);
    buildColourWheel(window);
    // Controls keep to the top of a panel that its row of panels makes taller.
    for (auto panel : {MainWindow::Panel::DigitalOutput, MainWindow::Panel::PulseTrain, MainWindow::Panel::AnalogInput,
                       MainWindow::Panel::DigitalInputs, MainWindow::Panel::Filter, MainWindow::Panel::ColourWheel}) {
        QGridLayout* grid = window.panelLayout(panel);
        // An empty row past the last one takes the panel's spare height, keeping the controls at
        // the top.
        grid->setRowStretch(grid->rowCount(), 1);
    }
    // Each range names an arrows id and a field id that the panels above create.
    for (const BuddyRange& range : kBuddyRanges)
        attachBuddy(range, findControl<UpDownArrows>(window, range.arrowsId),
                    findControl<QLineEdit>(window, range.fieldId));
}

}  // namespace talvane
