// The WindowView contract on the Qt main window, offscreen.

#include "support/window_view_contract.h"

#include <QComboBox>
#include <QLabel>
#include <QTreeWidget>

#include "gui/main_window.h"
#include "log/station_log.h"

namespace talvane {
namespace {

struct QtSubject {
    WindowView& view() { return window; }
    std::string caption() { return window.windowTitle().toStdString(); }
    // Each entry is the combo's item text paired with its item data read as an int, in list order.
    std::vector<std::pair<std::string, int>> references() {
        std::vector<std::pair<std::string, int>> entries;
        const QComboBox* list = window.referenceList();
        for (int i = 0; i < list->count(); ++i)
            entries.emplace_back(list->itemText(i).toStdString(), list->itemData(i).toInt());
        return entries;
    }
    std::string listItem(int id, int row, int column) {
        // Only the shutter relay list is read; any other id, or a row past the end, gives an empty
        // string.
        if (id != ctl::kShutterRelayList) return {};
        const QTreeWidgetItem* item = window.shutterRelayList()->topLevelItem(row);
        return item ? item->text(column).toStdString() : std::string{};
    }
    // A missing row gives "(no row)" and Unknown.
    std::pair<std::string, MechanismPhase> statusRow(const std::string& key) {
        const QLabel* value = window.statusValue(key);
        if (!value) return {"(no row)", MechanismPhase::Unknown};
        // The phase is read back from the label's background: it counts as InTransition or Failed
        // only when it equals that phase's statusColour, and as Unknown for any other colour.
        const QColor background = value->palette().color(QPalette::Window);
        MechanismPhase phase = MechanismPhase::Unknown;
        for (const MechanismPhase p : {MechanismPhase::InTransition, MechanismPhase::Failed})
            if (background == statusColour(p)) phase = p;
        return {value->text().toStdString(), phase};
    }

    // Members are built in declaration order, so log exists before window is constructed from it.
    StationLog log;
    MainWindow window{log};
};

INSTANTIATE_TYPED_TEST_SUITE_P(QtWindowContract, WindowViewContract, QtSubject);

}  // namespace
}  // namespace talvane
