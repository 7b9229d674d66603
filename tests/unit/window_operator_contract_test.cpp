// The operator's commands through the control table itself, as a window would call its entries.

#include "support/window_operator_contract.h"

namespace talvane {
namespace {

struct TableSubject {
    explicit TableSubject(StationLog&) {}
    WindowView& view() { return headless; }
    void wire(CTalvaneDlg& dlg, std::function<void()> editAxisData) {
        table = MainWindowControlTable(dlg, std::move(editAxisData));
    }
    void started() {}
    void click(int id) { entry(id, ControlEvent::Click).handler(0); }
    // The spin's change: -1 for its upper arrow.
    void arrow(int id, bool up) { entry(id, ControlEvent::Step).handler(up ? -1 : 1); }

    const ControlAction& entry(int id, ControlEvent event) {
        const auto it = std::find_if(table.begin(), table.end(),
                                     [&](const ControlAction& a) { return a.id == id && a.event == event; });
        if (it == table.end()) throw std::logic_error("no entry for control " + std::to_string(id));
        return *it;
    }

    HeadlessView headless;
    std::vector<ControlAction> table;
};

INSTANTIATE_TYPED_TEST_SUITE_P(ControlTableOperator, WindowOperatorContract, TableSubject);

}  // namespace
}  // namespace talvane
