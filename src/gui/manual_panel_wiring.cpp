/*
 * Connects each control-table entry to the Qt signal that reports its event, and calls the entry's
 * handler with one int: 0 for clicks and text changes, the negated arrow direction for steps, the
 * chosen item's data for a selection, and the row for an activation. OK, Cancel and "Edit axis
 * data" are taken from the window's own signals, every other click from the button found by its
 * id. The window is the context of every connection, so the connections end with it.
 */
#include "gui/manual_panel_wiring.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>

#include <stdexcept>
#include <string>
#include <utility>

#include "app/talvane_dlg.h"
#include "gui/busy_cursor.h"
#include "gui/main_window.h"
#include "gui/manual_panels.h"

namespace talvane {

namespace {

// A control that the layout lacks is a programming error: say which one.
template <class T>
T* control(MainWindow& window, int id) {
    // For example, a missing control 1057 throws "main window has no control 1057".
    T* found = findControl<T>(window, id);
    if (!found) throw std::logic_error("main window has no control " + std::to_string(id));
    return found;
}

void connectClick(MainWindow& window, int id, std::function<void(int)> run) {
    auto call = [run = std::move(run)] { run(0); };
    // These three go to window signals: Cancel also comes from Escape and the close box, and the
    // axis-data button is already connected to its signal in buildPointingHead.
    if (id == ctl::kOk)
        QObject::connect(&window, &MainWindow::okRequested, &window, call);
    else if (id == ctl::kCancel)
        QObject::connect(&window, &MainWindow::cancelRequested, &window, call);
    else if (id == ctl::kEditAxisData)
        QObject::connect(&window, &MainWindow::axisDataEditRequested, &window, call);
    else
        QObject::connect(control<QAbstractButton>(window, id), &QAbstractButton::clicked, &window, call);
}

}  // namespace

void connectControls(MainWindow& window, const std::vector<ControlAction>& table) {
    for (const ControlAction& action : table) {
        // The handler is taken once per entry and moved into the connection below.
        std::function<void(int)> run = action.bound<BusyCursor>();
        switch (action.event) {
            case ControlEvent::Click: connectClick(window, action.id, std::move(run)); break;
            case ControlEvent::Step:
                // The arrows report +1 up: the spin's change for the upper arrow is -1.
                QObject::connect(control<UpDownArrows>(window, action.id), &UpDownArrows::stepped, &window,
                                 [run = std::move(run)](int direction) { run(-direction); });
                break;
            case ControlEvent::TextChange:
                QObject::connect(control<QLineEdit>(window, action.id), &QLineEdit::textChanged, &window,
                                 [run = std::move(run)] { run(0); });
                break;
            case ControlEvent::Select: {
                QComboBox* list = control<QComboBox>(window, action.id);
                QObject::connect(list, QOverload<int>::of(&QComboBox::activated), &window,
                                 [run = std::move(run), list](int index) { run(list->itemData(index).toInt()); });
                break;
            }
            case ControlEvent::Activate:
                // An Activate entry always connects to the shutter and relay list's double-click,
                // whatever its id; a row of -1 passes through to the handler.
                QObject::connect(&window, &MainWindow::shutterRelayRowActivated, &window,
                                 [run = std::move(run)](int row) { run(row); });
                break;
        }
    }
}

void wireManualControls(MainWindow& window, ManualControls& manual) {
    connectControls(window, ManualControlTable(manual));
}

void wireMainWindow(MainWindow& window, CTalvaneDlg& dlg, std::function<void()> editAxisData) {
    connectControls(window, MainWindowControlTable(dlg, std::move(editAxisData)));
}

}  // namespace talvane
