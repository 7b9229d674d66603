// The operator's commands through the Qt window's widgets, offscreen.

#include "support/window_operator_contract.h"

#include <QAbstractButton>
#include <QToolButton>

#include "gui/main_window.h"
#include "gui/manual_panel_wiring.h"
#include "gui/manual_panels.h"

namespace talvane {
namespace {

// QtSubject drives a MainWindow for the typed operator contract suite, pressing its widgets by
// control id; wire hands the window, the dialog and the axis-data editor to wireMainWindow.
struct QtSubject {
    explicit QtSubject(StationLog& log) : window(log) {}
    WindowView& view() { return window; }
    void wire(CTalvaneDlg& dlg, std::function<void()> editAxisData) {
        wireMainWindow(window, dlg, std::move(editAxisData));
    }
    void started() { window.show(); }
    void click(int id) { control<QAbstractButton>(id).click(); }
    // Finds the UpDownArrows control by id and clicks its up or down button, as up picks.
    void arrow(int id, bool up) {
        auto& arrows = control<UpDownArrows>(id);
        (up ? arrows.up() : arrows.down())->click();
    }

    template <class T>
    T& control(int id) {
        // A widget missing for this id, or not of type T, throws a runtime_error naming the id, so
        // the test fails instead of dereferencing null.
        T* found = findControl<T>(window, id);
        if (!found) throw std::runtime_error("no control " + std::to_string(id));
        return *found;
    }

    MainWindow window;
};

INSTANTIATE_TYPED_TEST_SUITE_P(QtWindowOperator, WindowOperatorContract, QtSubject);

}  // namespace
}  // namespace talvane
