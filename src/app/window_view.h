#pragma once
// What the core shows in the main window, by control id. The Qt window implements it with
// widgets; HeadlessView keeps the same state in memory for --headless and for tests.
// The log list is not here: StationLog is its model and the window observes it.

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/station_status.h"
#include "station_ports/station_events.h"

namespace talvane {

// Control ids of the main window that the core addresses (and kShutterRelayList, which a
// device fills).
namespace ctl {
constexpr int kOk = 1;
constexpr int kCancel = 2;
constexpr int kLogList = 1011;
constexpr int kReferenceList = 1049;
}  // namespace ctl

constexpr int kAboutCommand = 16;
constexpr const char* kAboutMenuText = "&About Talvane...";
constexpr int kMainIcon = 128;
// Background of read-only fields, RGB(255, 255, 192).
constexpr unsigned kReadOnlyColour = 0xFFFFC0;

// The station status is shown beside the controls; a window without a status area ignores it.
class WindowView : public StatusSink {
public:
    virtual ~WindowView() = default;

    virtual void setCaption(const std::string& caption) = 0;
    virtual void setIcon(int resource) = 0;
    virtual void addSystemMenuItem(int command, const std::string& text) = 0;

    virtual void setFieldText(int id, const std::string& text) = 0;
    virtual std::string fieldText(int id) const = 0;
    virtual void setChecked(int id, bool checked) = 0;
    virtual bool isChecked(int id) const = 0;

    // The sorted reference list; each entry carries its body number.
    virtual void clearReferenceList() = 0;
    virtual void addReferenceBody(const std::string& name, int number) = 0;

    // Report-view lists by control id (1119): the columns, then one row per item. A row is
    // inserted with the text of its first column; setListItem changes one column of a row
    // that exists and ignores any other row or column. They do nothing until a window
    // implements them.
    virtual void setListColumns(int /*id*/, const std::vector<ListColumn>& /*columns*/) {}
    virtual void insertListRow(int /*id*/, int /*row*/, const std::string& /*text*/) {}
    virtual void setListItem(int /*id*/, int /*row*/, int /*column*/, const std::string& /*text*/) {}
    virtual int listRowCount(int /*id*/) const { return 0; }

    void showStatus(const StationStatus& /*status*/) override {}
};

class HeadlessView : public WindowView {
public:
    void setCaption(const std::string& caption) override { caption_ = caption; }
    void setIcon(int resource) override { icon_ = resource; }
    void addSystemMenuItem(int command, const std::string& text) override { menu_.emplace_back(command, text); }
    void setFieldText(int id, const std::string& text) override { fields_[id] = text; }
    std::string fieldText(int id) const override;
    void setChecked(int id, bool checked) override;
    bool isChecked(int id) const override { return checked_.count(id) != 0; }
    void clearReferenceList() override { references_.clear(); }
    void addReferenceBody(const std::string& name, int number) override;
    void setListColumns(int id, const std::vector<ListColumn>& columns) override;
    void insertListRow(int id, int row, const std::string& text) override;
    void setListItem(int id, int row, int column, const std::string& text) override;
    int listRowCount(int id) const override;
    void showStatus(const StationStatus& status) override {
        status_ = status;
        ++statusShows_;
    }

    const std::string& caption() const { return caption_; }
    int icon() const { return icon_; }
    const std::vector<std::pair<int, std::string>>& systemMenu() const { return menu_; }
    // Entries in display order (sorted by name).
    const std::vector<std::pair<std::string, int>>& referenceList() const { return references_; }
    std::vector<ListColumn> listColumns(int id) const;
    // Each row's texts, one per column (empty where nothing was set).
    std::vector<std::vector<std::string>> listRows(int id) const;
    // Empty for a row or column that does not exist.
    std::string listItem(int id, int row, int column) const;
    // The status last shown, and how many times one was.
    const StationStatus& status() const { return status_; }
    int statusShows() const { return statusShows_; }

private:
    std::string caption_;
    int icon_ = 0;
    std::vector<std::pair<int, std::string>> menu_;
    std::map<int, std::string> fields_;
    std::set<int> checked_;
    std::vector<std::pair<std::string, int>> references_;
    struct ReportList {
        std::vector<ListColumn> columns;
        std::vector<std::vector<std::string>> rows;
    };
    std::map<int, ReportList> lists_;
    StationStatus status_;
    int statusShows_ = 0;
};

}  // namespace talvane
