#pragma once
// The main window on Windows: dialog 102 from the resource script, modeless, on the thread
// that makes it (the window thread). It shows what the core tells it through WindowView,
// follows the station log in list 1011, and hands the operator's commands to the callbacks
// set on it; the logic is CTalvaneDlg's (dialog_wiring.h connects the two).
// No <windows.h> here: handles travel as void*.

#include <functional>
#include <memory>
#include <string>

#include "app/window_view.h"

namespace talvane {

class StationLog;

class MainDialog : public WindowView {
public:
    // Makes the dialog, hidden, on the calling thread (which must pump its messages).
    explicit MainDialog(StationLog& log);
    ~MainDialog() override;
    MainDialog(const MainDialog&) = delete;
    MainDialog& operator=(const MainDialog&) = delete;

    // The dialog's HWND; null when the template could not be loaded.
    void* handle() const;
    void show();

    // WindowView. Any thread: a call from elsewhere is carried to the dialog's thread and waits.
    void setCaption(const std::string& caption) override;
    void setIcon(int resource) override;
    void addSystemMenuItem(int command, const std::string& text) override;
    void setFieldText(int id, const std::string& text) override;
    std::string fieldText(int id) const override;
    void setChecked(int id, bool checked) override;
    bool isChecked(int id) const override;
    void clearReferenceList() override;
    void addReferenceBody(const std::string& name, int number) override;
    void setListColumns(int id, const std::vector<ListColumn>& columns) override;
    void insertListRow(int id, int row, const std::string& firstColumnText) override;
    void setListItem(int id, int row, int column, const std::string& text) override;
    int listRowCount(int id) const override;
    void showStatus(const StationStatus& status) override;

    // What the operator does. OK (and Enter); Cancel (Escape, the close box).
    std::function<void()> onOk;
    std::function<void()> onCancel;
    // The operator's choice in the reference list: the entry's body number.
    std::function<void(int body)> onReferenceSelected;
    // A double-click on the shutter and relay list: the row, or -1 when it hit no row.
    std::function<void(int row)> onShutterRelayRow;
    // A step arrow (1043-1048): the spin's change, -1 for its upper arrow, +1 for its lower.
    std::function<void(int id, int delta)> onStep;
    // A push button, radio button or check box pressed, by id.
    void onClick(int id, std::function<void()> handler);
    // Any change of an edit field's text, the program's own included.
    void onTextChange(int id, std::function<void()> handler);

    // For StationLog::setObserver: callable on any thread, also after the dialog is gone
    // (then it does nothing). Calls that come before the refresh has run share one refresh.
    std::function<void()> logObserver();
    // Brings list 1011 up to the log: appends new lines, or rebuilds it after a flush.
    void refreshLog();

    // The About box, modally.
    void showAbout();

    // The status row's value control (an HWND) by its key (see StatusFields); null before
    // the row was first shown.
    void* statusValue(const std::string& key) const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace talvane
