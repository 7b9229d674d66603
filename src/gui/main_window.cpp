/*
 * Builds the main window's widgets and serves the core's WindowView calls on them. Every
 * WindowView method does its widget work inside runOnGuiThread, so a core thread blocks until the
 * GUI thread has applied or read the value. Controls are looked up by id in fields_ and
 * checkables_; a value the core sets before its widget is bound waits in pendingText_ or
 * pendingChecked_ and moves into the widget when bindField or bindCheckable registers it. Station
 * log updates reach the list through LogFollower, whose wake callback queues refreshLog onto this
 * window. OK, Cancel, Escape and the close box only emit signals and leave the window open.
 */
#include "gui/main_window.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QTreeWidget>
#include <QMetaObject>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <vector>

#include "gui/about_dlg.h"
#include "gui/app_icon.h"
#include "gui/gui_thread.h"
#include "gui/manual_panels.h"
#include "log/station_log.h"

namespace talvane {

namespace {

// Decodes the core's bytes as UTF-8; passing the length means the conversion does not stop at a
// null byte.
QString qtText(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Object names are the decimal control ids, e.g. id 1011 gives "1011", which is how tests and
// findControl locate widgets.
QString idName(int id) {
    return QString::number(id);
}

// Any widget that is neither an edit nor a drop-down list reads as empty text.
QString widgetText(const QWidget* widget) {
    if (const auto* edit = qobject_cast<const QLineEdit*>(widget)) return edit->text();
    if (const auto* list = qobject_cast<const QComboBox*>(widget)) return list->currentText();
    return {};
}

void setWidgetText(QWidget* widget, const QString& text) {
    if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
        edit->setText(text);  // emits textChanged, as setting a field's text notifies
    } else if (auto* list = qobject_cast<QComboBox*>(widget)) {
        // Exact, case-sensitive match; findText returns the first item with the text, and -1
        // leaves the selection unchanged.
        if (const int index = list->findText(text, Qt::MatchExactly); index >= 0) list->setCurrentIndex(index);
    }
}

void setButtonChecked(QAbstractButton* button, bool checked) {
    // An exclusive group never unchecks its checked button by itself; the core may still
    // leave a group with none checked.
    QButtonGroup* group = button->group();
    // Exclusivity is switched off only for this one call so the checked button can clear, then
    // restored; the group is left with no button checked.
    if (!checked && button->isChecked() && group && group->exclusive()) {
        group->setExclusive(false);
        button->setChecked(false);
        group->setExclusive(true);
        return;
    }
    // Every other case (checking, or unchecking outside an exclusive group) the button handles
    // itself.
    button->setChecked(checked);
}

}  // namespace

QColor readOnlyColour() {
    // QColor's QRgb constructor ignores the alpha byte, so this background is always opaque.
    return QColor(static_cast<QRgb>(kReadOnlyColour));
}

void setFieldReadOnly(QLineEdit* edit, bool readOnly) {
    edit->setReadOnly(readOnly);
    if (!readOnly) {
        // Resetting the whole palette also drops any other colour set on the edit, not just the
        // read-only background.
        edit->setPalette(QPalette());  // back to the application's colours
        return;
    }
    // Starts from the edit's current palette so that only the Base role changes.
    QPalette palette = edit->palette();
    palette.setColor(QPalette::Base, readOnlyColour());
    edit->setPalette(palette);
}

QColor statusColour(MechanismPhase phase) {
    switch (phase) {
        case MechanismPhase::InTransition: return QColor(255, 217, 102);  // amber
        case MechanismPhase::Failed: return QColor(224, 102, 102);  // red
        // The invalid colour tells showStatus to keep the status box's own colours for this phase.
        default: return {};
    }
}

MainWindow::MainWindow(StationLog& log, QWidget* parent) : QDialog(parent), logs_(log) {
    // The wake may come from any thread; queuing the call on this window's thread makes refreshLog
    // run on the GUI thread.
    logs_.setWake([this] { QMetaObject::invokeMethod(this, [this] { refreshLog(); }, Qt::QueuedConnection); });
    // 102 is the dialog's id.
    setObjectName("102");
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                   Qt::WindowCloseButtonHint);
    setSizeGripEnabled(true);
    buildLayout();
    resize(1300, 850);
}

MainWindow::~MainWindow() {
    // Clears the wake so LogFollower no longer holds a callback that refers to this window after
    // it is gone.
    logs_.setWake(nullptr);
}

// Each group box's only layout is a QGridLayout; panelLayout depends on this when it casts back.
// Making the same Panel twice would replace its map entry.
QGroupBox* MainWindow::makePanel(Panel which, const char* title) {
    auto* box = new QGroupBox(title, this);
    new QGridLayout(box);
    panels_[which] = box;
    return box;
}

// Creates the panels and fixed lists first and calls buildManualPanels last, since that call fills
// the panels through panel() and panelLayout() and binds controls by id. The log and the board
// take the left column, the devices the right.
void MainWindow::buildLayout() {
    QGroupBox* logBox = makePanel(Panel::Log, "Station log");
    logList_ = new QListWidget(logBox);
    logList_->setObjectName(idName(ctl::kLogList));
    logList_->setUniformItemSizes(true);  // keeps a full list of a thousand lines cheap to lay out
    logList_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Spanning kLogColumns lets the button row that buildLog adds at grid row 1 share the same
    // columns.
    panelLayout(Panel::Log)->addWidget(logList_, 0, 0, 1, kLogColumns);

    // The data-acquisition board's manual controls, under the log.
    auto* board = new QGridLayout;
    board->addWidget(makePanel(Panel::DigitalOutput, "Digital output"), 0, 0);
    board->addWidget(makePanel(Panel::PulseTrain, "Counter/timer pulse train"), 0, 1);
    board->addWidget(makePanel(Panel::AnalogInput, "Analog input"), 1, 0);
    board->addWidget(makePanel(Panel::DigitalInputs, "Digital inputs"), 1, 1);
    auto* logAndBoard = new QVBoxLayout;
    logAndBoard->addWidget(logBox, 1);
    logAndBoard->addLayout(board);

    QGroupBox* reference = makePanel(Panel::Reference, "Reference");
    referenceList_ = new QComboBox(reference);
    referenceList_->setObjectName(idName(ctl::kReferenceList));
    // The placeholder is visible while currentIndex is -1; addReferenceBody keeps it that way
    // until the operator chooses.
    referenceList_->setPlaceholderText("(none)");
    referenceList_->setMinimumContentsLength(8);
    panelLayout(Panel::Reference)->addWidget(referenceList_, 0, 0, 1, kReferenceListColumns);

    QGroupBox* shuttersRelays = makePanel(Panel::ShuttersRelays, "Shutters and relays");
    shutterRelayList_ = new QTreeWidget(shuttersRelays);
    shutterRelayList_->setObjectName(QString::number(ctl::kShutterRelayList));
    shutterRelayList_->setRootIsDecorated(false);
    shutterRelayList_->setSelectionMode(QAbstractItemView::SingleSelection);
    shutterRelayList_->setMinimumHeight(90);
    panelLayout(Panel::ShuttersRelays)->addWidget(shutterRelayList_, 0, 0);
    // Mouse events arrive at the viewport, not the tree itself, so the filter goes there;
    // eventFilter handles the double-click.
    shutterRelayList_->viewport()->installEventFilter(this);

    // The devices around the telescope.
    auto* filters = new QHBoxLayout;
    filters->addWidget(makePanel(Panel::Filter, "Filter"));
    filters->addWidget(makePanel(Panel::ColourWheel, "Colour wheel"));
    auto* deviceColumn = new QVBoxLayout;
    deviceColumn->addWidget(makePanel(Panel::PointingHead, "Pointing head"));
    deviceColumn->addWidget(reference);
    deviceColumn->addLayout(filters);
    // A stretch of 1 gives the shutter and relay list the device column's spare height.
    deviceColumn->addWidget(shuttersRelays, 1);

    // What the station is doing, beside the controls; filled by showStatus.
    statusBox_ = new QGroupBox("Station status", this);
    statusBox_->setObjectName("statusArea");
    statusForm_ = new QFormLayout(statusBox_);
    statusForm_->setLabelAlignment(Qt::AlignRight);
    deviceColumn->addWidget(statusBox_);

    auto* columns = new QHBoxLayout;
    // The left column gets three parts of spare width and the device column two.
    columns->addLayout(logAndBoard, 3);
    columns->addLayout(deviceColumn, 2);

    statusLine_ = new QLabel(this);
    statusLine_->setObjectName("statusLine");
    statusLine_->setAlignment(Qt::AlignCenter);
    statusLine_->setAutoFillBackground(true);
    QFont lineFont = statusLine_->font();
    lineFont.setBold(true);
    lineFont.setPointSizeF(lineFont.pointSizeF() * 1.4);
    statusLine_->setFont(lineFont);
    QPalette linePalette = statusLine_->palette();
    linePalette.setColor(QPalette::Window, QColor(200, 80, 0));
    linePalette.setColor(QPalette::WindowText, Qt::white);
    statusLine_->setPalette(linePalette);
    // Stays hidden until showStatus gives it non-empty text.
    statusLine_->hide();

    okButton_ = new QPushButton("OK", this);
    okButton_->setObjectName(idName(ctl::kOk));
    // OK is the default button so Enter presses it; Cancel has autoDefault off so focus on it does
    // not take Enter.
    okButton_->setDefault(true);
    cancelButton_ = new QPushButton("Cancel", this);
    cancelButton_->setObjectName(idName(ctl::kCancel));
    cancelButton_->setAutoDefault(false);
    // The buttons only emit requests; the handlers are connected elsewhere by connectControls.
    connect(okButton_, &QPushButton::clicked, this, &MainWindow::okRequested);
    connect(cancelButton_, &QPushButton::clicked, this, &MainWindow::cancelRequested);

    // The row holds a stretch, OK and Cancel, three items that addSystemMenuItem counts on.
    commandRow_ = new QHBoxLayout;
    commandRow_->addStretch(1);
    commandRow_->addWidget(okButton_);
    commandRow_->addWidget(cancelButton_);

    auto* root = new QVBoxLayout(this);
    root->addWidget(statusLine_);
    root->addLayout(columns, 1);
    root->addLayout(commandRow_);

    // Comes last because it needs panels_ complete and the bind methods' maps ready.
    buildManualPanels(*this);
}

QGroupBox* MainWindow::panel(Panel which) const {
    // at() throws std::out_of_range for a panel that makePanel never made.
    return panels_.at(which);
}

QGridLayout* MainWindow::panelLayout(Panel which) const {
    return static_cast<QGridLayout*>(panel(which)->layout());
}

void MainWindow::setCaption(const std::string& caption) {
    // Capturing by reference is valid because runOnGuiThread returns only after the lambda has
    // run.
    runOnGuiThread([&] { setWindowTitle(qtText(caption)); });
}

void MainWindow::setIcon(int resource) {
    // Only the main icon resource is handled; any other resource number is ignored.
    if (resource != kMainIcon) return;
    runOnGuiThread([&] { setWindowIcon(talvaneIcon()); });
}

// There is no system menu to extend: the item becomes a button at the left of OK/Cancel.
void MainWindow::addSystemMenuItem(int command, const std::string& text) {
    runOnGuiThread([&] {
        auto* button = new QPushButton(qtText(text), this);
        button->setObjectName("command" + QString::number(command));
        button->setAutoDefault(false);
        connect(button, &QPushButton::clicked, this, [this, command] {
            // The About dialog runs modally first, so systemCommand is emitted only after the
            // operator closes it.
            if (command == kAboutCommand) showAbout();
            Q_EMIT systemCommand(command);
        });
        // Index count() - 3 is just before the stretch: with only the stretch, OK and Cancel it is
        // 0, and after one button it is 1, so buttons line up at the row's left in the order added
        // while OK and Cancel stay at the right.
        commandRow_->insertWidget(commandRow_->count() - 3, button);
    });
}

void MainWindow::showAbout() {
    AboutDlg about(this);
    about.exec();
}

// A text for an id that has no widget yet is kept as raw bytes and returned by fieldText until
// bindTextWidget moves it into the widget.
void MainWindow::setFieldText(int id, const std::string& text) {
    runOnGuiThread([&] {
        if (const auto it = fields_.find(id); it != fields_.end())
            setWidgetText(it->second, qtText(text));
        else
            pendingText_[id] = text;
    });
}

void MainWindow::setListColumns(int id, const std::vector<ListColumn>& columns) {
    // Only the shutter and relay list is a report view; calls for any other id are ignored.
    if (id != ctl::kShutterRelayList) return;
    runOnGuiThread([&] {
        QStringList headings;
        for (const auto& c : columns) headings << qtText(c.heading);
        shutterRelayList_->setColumnCount(static_cast<int>(columns.size()));
        shutterRelayList_->setHeaderLabels(headings);
        // Each column's width is applied in the order the columns were given.
        for (std::size_t i = 0; i < columns.size(); ++i)
            shutterRelayList_->setColumnWidth(static_cast<int>(i), columns[i].width);
    });
}

void MainWindow::insertListRow(int id, int row, const std::string& firstColumnText) {
    if (id != ctl::kShutterRelayList) return;
    runOnGuiThread([&] {
        auto* item = new QTreeWidgetItem(QStringList{qtText(firstColumnText)});
        // A row past the end appends and a negative row inserts at the top, e.g. row 7 in a list
        // of 3 rows inserts at 3.
        const int at = std::clamp(row, 0, shutterRelayList_->topLevelItemCount());
        shutterRelayList_->insertTopLevelItem(at, item);
    });
}

void MainWindow::setListItem(int id, int row, int column, const std::string& text) {
    if (id != ctl::kShutterRelayList) return;
    runOnGuiThread([&] {
        // topLevelItem gives null for a row out of range, so such a call changes nothing.
        if (QTreeWidgetItem* item = shutterRelayList_->topLevelItem(row)) item->setText(column, qtText(text));
    });
}

int MainWindow::listRowCount(int id) const {
    // Any other id has no rows; the count itself is read on the GUI thread like every other call.
    if (id != ctl::kShutterRelayList) return 0;
    int rows = 0;
    runOnGuiThread([&] { rows = shutterRelayList_->topLevelItemCount(); });
    return rows;
}

// Each status key gets one value label the first time it appears and keeps it from then on; each
// call updates the listed rows in order, colours them by phase and hides the rows of keys this
// status does not list.
void MainWindow::showStatus(const StationStatus& status) {
    runOnGuiThread([&] {
        const QString line = qtText(StatusLine(status));
        statusLine_->setText(line);
        statusLine_->setVisible(!line.isEmpty());

        std::set<std::string> shown;
        QLabel* previous = nullptr;
        for (const StatusField& field : StatusFields(status)) {
            // operator[] adds a null slot for a new key; the reference lets the block below fill
            // that slot in place.
            QLabel*& value = statusValues_[field.key];
            if (value == nullptr) {
                value = new QLabel(statusBox_);
                value->setObjectName("status." + qtText(field.key));
                value->setTextInteractionFlags(Qt::TextSelectableByMouse);
                value->setAutoFillBackground(true);
                // A row not shown is left in place with no text (the form would close up
                // behind a hidden one): its height must not depend on its text.
                value->setMinimumHeight(value->fontMetrics().height());
                // In display order: a row first given later goes after the one before it.
                int at = 0;
                if (previous) {
                    QFormLayout::ItemRole role{};
                    statusForm_->getWidgetPosition(previous, &at, &role);
                    ++at;
                }
                statusForm_->insertRow(at, qtText(field.label), value);
            }
            value->setText(qtText(field.value));
            // An unshown field keeps its row but loses its label text, so rows do not jump between
            // calls.
            if (auto* label = qobject_cast<QLabel*>(statusForm_->labelForField(value)))
                label->setText(field.shown ? qtText(field.label) : QString());
            // The palette is copied from the box on every call, so a value whose phase has ended
            // goes back to the box's colours.
            QPalette palette = statusBox_->palette();
            if (const QColor colour = statusColour(field.phase); colour.isValid())
                palette.setColor(QPalette::Window, colour);
            value->setPalette(palette);
            statusForm_->setRowVisible(value, true);
            shown.insert(field.key);
            previous = value;
        }
        // Rows of another head type or of wheels no longer listed.
        for (const auto& [key, value] : statusValues_)
            if (shown.count(key) == 0) statusForm_->setRowVisible(value, false);
    });
}

QLabel* MainWindow::statusValue(const std::string& key) const {
    const auto it = statusValues_.find(key);
    return it == statusValues_.end() ? nullptr : it->second;
}

// Consumes the double-click by returning true, so the tree does not also act on it.
bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    // A double-click anywhere in the list toggles the row under it, or reports -1 for none.
    if (shutterRelayList_ && watched == shutterRelayList_->viewport() &&
        event->type() == QEvent::MouseButtonDblClick) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // indexAt gives an invalid index below the last row, which becomes -1.
        const QModelIndex index = shutterRelayList_->indexAt(mouse->position().toPoint());
        Q_EMIT shutterRelayRowActivated(index.isValid() ? index.row() : -1);
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

// The widget's text comes back as UTF-8; a pending text for an unbound id is returned as it was
// stored.
std::string MainWindow::fieldText(int id) const {
    std::string text;
    runOnGuiThread([&] {
        if (const auto it = fields_.find(id); it != fields_.end())
            text = widgetText(it->second).toStdString();
        else if (const auto pending = pendingText_.find(id); pending != pendingText_.end())
            text = pending->second;
    });
    return text;
}

// For an id with no button yet only the checked ids are remembered, so unchecking removes any
// earlier pending check.
void MainWindow::setChecked(int id, bool checked) {
    runOnGuiThread([&] {
        if (const auto it = checkables_.find(id); it != checkables_.end())
            setButtonChecked(it->second, checked);
        else if (checked)
            pendingChecked_.insert(id);
        else
            pendingChecked_.erase(id);
    });
}

bool MainWindow::isChecked(int id) const {
    bool checked = false;
    runOnGuiThread([&] {
        if (const auto it = checkables_.find(id); it != checkables_.end())
            checked = it->second->isChecked();
        else
            checked = pendingChecked_.count(id) != 0;
    });
    return checked;
}

void MainWindow::clearReferenceList() {
    runOnGuiThread([&] { referenceList_->clear(); });
}

void MainWindow::addReferenceBody(const std::string& name, int number) {
    runOnGuiThread([&] {
        // A sorted list: the entry goes after every name that is not greater.
        int row = 0;
        while (row < referenceList_->count() && referenceList_->itemText(row).toStdString() <= name) ++row;
        // Adding to an empty combo box selects the entry; the list starts with none selected.
        const int selected = referenceList_->currentIndex();
        // The body number is stored as the item's data, which the Select wiring passes to the
        // handler.
        referenceList_->insertItem(row, qtText(name), number);
        // Restores "none selected" when the list had no selection before this insert.
        if (selected < 0) referenceList_->setCurrentIndex(-1);
    });
}

void MainWindow::bindField(int id, QLineEdit* edit) {
    // Only edits already read-only when bound get the read-only background; later changes need
    // setFieldReadOnly.
    if (edit->isReadOnly()) setFieldReadOnly(edit);
    bindTextWidget(id, edit);
}

void MainWindow::bindField(int id, QComboBox* list) {
    bindTextWidget(id, list);
}

// Binding an id again replaces its widget in fields_; a pending text is applied once and then
// dropped from pendingText_.
void MainWindow::bindTextWidget(int id, QWidget* widget) {
    widget->setObjectName(idName(id));
    fields_[id] = widget;
    if (const auto it = pendingText_.find(id); it != pendingText_.end()) {
        setWidgetText(widget, qtText(it->second));
        pendingText_.erase(it);
    }
}

void MainWindow::bindCheckable(int id, QAbstractButton* button) {
    button->setObjectName(idName(id));
    checkables_[id] = button;
    // Only a pending check needs applying, since a bound button starts unchecked; erase returns 1
    // exactly when one was pending.
    if (pendingChecked_.erase(id) != 0) button->setChecked(true);
}

std::function<void()> MainWindow::logObserver() {
    return logs_.observer();
}

void MainWindow::refreshLog() {
    // Passes the list's current row count; the update says whether to start over and which items
    // from index first to the end are new.
    const LogFollower::Update update = logs_.refresh(static_cast<std::size_t>(logList_->count()));
    if (update.rebuild) logList_->clear();
    if (!update.adds()) return;

    QStringList lines;
    lines.reserve(static_cast<qsizetype>(update.items.size() - update.first));
    for (std::size_t i = update.first; i < update.items.size(); ++i) lines.append(qtText(update.items[i].text));
    logList_->addItems(lines);
    // Keeps the newest line in view after each append.
    logList_->scrollToBottom();
}

// Escape comes here; emitting instead of calling QDialog::reject leaves the dialog open until the
// loop decides.
void MainWindow::reject() {
    Q_EMIT cancelRequested();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // Ignoring the event keeps the window open; closing is left to the cancel handler.
    event->ignore();
    Q_EMIT cancelRequested();
}

}  // namespace talvane
