#pragma once
// The main window, dialog 102: the station log's list, the reference list, OK and Cancel,
// and the panels that hold the manual controls (filled by manual_panels.h, connected to
// their handlers by manual_panel_wiring.h). It shows what the core tells it through
// WindowView and reports the operator's commands as signals; the logic is CTalvaneDlg's.
// Object names carry control ids ("1011", "1049", "1", "2") so that tests find controls.

#include <QColor>
#include <QDialog>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "app/log_follower.h"
#include "app/window_view.h"

class QAbstractButton;
class QComboBox;
class QFormLayout;
class QLabel;
class QGridLayout;
class QGroupBox;
class QHBoxLayout;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTreeWidget;

namespace talvane {

class StationLog;

QColor readOnlyColour();
// Backgrounds of a status value whose mechanism is in transition, or has failed; invalid for
// any other phase (the value keeps the window's colours).
QColor statusColour(MechanismPhase phase);
// Makes an edit field read-only (or editable again) with the read-only background.
void setFieldReadOnly(QLineEdit* edit, bool readOnly = true);

class MainWindow : public QDialog, public WindowView {
    Q_OBJECT
public:
    // Group boxes that hold the manual controls; each has a QGridLayout to fill.
    enum class Panel {
        Log,  // the station log's list and its buttons
        DigitalOutput,  // bit, pulse width, polarity, level
        PulseTrain,  // counter/timer pulse train
        AnalogInput,  // voltage sample
        DigitalInputs,  // input bits 0-14
        PointingHead,  // SkyScan, desired position, last move
        Reference,  // reference body and its position
        Filter,  // three-position filter changer
        ShuttersRelays,  // USB shutters and relays
        ColourWheel,
    };

    // Grid columns of the log panel and the reference panel that their lists span.
    static constexpr int kLogColumns = 3;
    static constexpr int kReferenceListColumns = 4;

    explicit MainWindow(StationLog& log, QWidget* parent = nullptr);
    ~MainWindow() override;

    // WindowView. Any thread: a call from elsewhere is carried to the GUI thread and waits.
    void setCaption(const std::string& caption) override;
    void setIcon(int resource) override;
    void addSystemMenuItem(int command, const std::string& text) override;
    void setFieldText(int id, const std::string& text) override;
    std::string fieldText(int id) const override;
    void setChecked(int id, bool checked) override;
    bool isChecked(int id) const override;
    void clearReferenceList() override;
    void addReferenceBody(const std::string& name, int number) override;
    // The shutter and relay list (1119), a report view.
    void setListColumns(int id, const std::vector<ListColumn>& columns) override;
    void insertListRow(int id, int row, const std::string& firstColumnText) override;
    void setListItem(int id, int row, int column, const std::string& text) override;
    int listRowCount(int id) const override;
    // The status area beside the groups, and the status line above them.
    void showStatus(const StationStatus& status) override;

    // Puts a widget under the core's control by id. A value the core set before the
    // widget existed is moved into it; a read-only edit gets the read-only background.
    void bindField(int id, QLineEdit* edit);
    // A drop-down list as a field: its text is the selected item's, and setting a text
    // selects the first item that has it (text that no item has changes nothing).
    void bindField(int id, QComboBox* list);
    // A check box or a radio button: checked or not.
    void bindCheckable(int id, QAbstractButton* button);

    QGroupBox* panel(Panel which) const;
    QGridLayout* panelLayout(Panel which) const;
    QListWidget* logList() const { return logList_; }
    QComboBox* referenceList() const { return referenceList_; }
    QTreeWidget* shutterRelayList() const { return shutterRelayList_; }
    QGroupBox* statusArea() const { return statusBox_; }
    QLabel* statusLine() const { return statusLine_; }
    // The value of a status row by its key (see StatusFields); null before it was shown.
    QLabel* statusValue(const std::string& key) const;

    // For StationLog::setObserver: callable on any thread, also after the window is gone
    // (then it does nothing). Calls that come before the refresh has run share one refresh.
    std::function<void()> logObserver();
    // Brings the list up to the log: appends new lines, or rebuilds it after a flush.
    void refreshLog();

    void showAbout();

Q_SIGNALS:
    void okRequested();
    // Cancel, Escape and the close box; the window stays until the loop ends.
    void cancelRequested();
    void systemCommand(int command);
    // A double-click on the shutter and relay list: the row, or -1 when it hit no row.
    void shutterRelayRowActivated(int row);
    // "Edit axis data" (1055).
    void axisDataEditRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void reject() override;
    void closeEvent(QCloseEvent* event) override;

private:
    void buildLayout();
    void bindTextWidget(int id, QWidget* widget);
    QGroupBox* makePanel(Panel which, const char* title);

    LogFollower logs_;

    QListWidget* logList_ = nullptr;
    QComboBox* referenceList_ = nullptr;
    QTreeWidget* shutterRelayList_ = nullptr;
    QPushButton* okButton_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
    QHBoxLayout* commandRow_ = nullptr;  // where the system-menu items go
    std::map<Panel, QGroupBox*> panels_;
    QLabel* statusLine_ = nullptr;
    QGroupBox* statusBox_ = nullptr;
    QFormLayout* statusForm_ = nullptr;
    std::map<std::string, QLabel*> statusValues_;

    std::map<int, QWidget*> fields_;  // QLineEdit or QComboBox
    std::map<int, QAbstractButton*> checkables_;
    // Values of controls that have no widget yet.
    std::map<int, std::string> pendingText_;
    std::set<int> pendingChecked_;
};

}  // namespace talvane
