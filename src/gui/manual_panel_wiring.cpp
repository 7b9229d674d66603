#include "gui/manual_panel_wiring.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>

#include <functional>
#include <stdexcept>
#include <string>

#include "app/manual_controls.h"
#include "app/talvane_dlg.h"
#include "commands/shutters_relays.h"
#include "gui/busy_cursor.h"
#include "gui/main_window.h"
#include "gui/manual_panels.h"

namespace talvane {

namespace {

// A control that the layout lacks is a programming error: say which one.
template <class T>
T* control(MainWindow& window, int id) {
    T* found = findControl<T>(window, id);
    if (!found) throw std::logic_error("main window has no control " + std::to_string(id));
    return found;
}

// Handlers that may hold the window for seconds show the wait cursor meanwhile.
std::function<void()> blocking(std::function<void()> handler) {
    return [handler = std::move(handler)] {
        BusyCursor busy;
        handler();
    };
}

}  // namespace

void wireManualControls(MainWindow& window, ManualControls& manual) {
    auto onClick = [&window](int id, std::function<void()> handler) {
        QObject::connect(control<QAbstractButton>(window, id), &QAbstractButton::clicked, &window,
                         [handler = std::move(handler)] { handler(); });
    };
    onClick(ctl::kSendPulse, [&manual] { manual.OnSendPulse(); });
    // The level buttons act when the operator picks one, not when the values are shown.
    onClick(ctl::kLevelLo, [&manual] { manual.OnLevel(0); });
    onClick(ctl::kLevelHi, [&manual] { manual.OnLevel(1); });
    onClick(ctl::kStartPulseTrain, [&manual] { manual.OnStartPulseTrain(); });
    onClick(ctl::kSampleVoltage, [&manual] { manual.OnSampleVoltage(); });
    onClick(ctl::kReadDigitalInputs, [&manual] { manual.OnReadDigitalInputs(); });
    onClick(ctl::kFilter, [&manual] { manual.OnFilter(); });
    onClick(ctl::kCopyLog, [&manual] { manual.OnCopyLog(); });
    onClick(ctl::kTestLog, [&manual] { manual.OnTestLog(); });
    onClick(ctl::kCopyReference, [&manual] { manual.OnCopyReference(); });
    onClick(ctl::kMovePointingHead, blocking([&manual] { manual.OnMovePointingHead(); }));
    onClick(ctl::kInitSkyScan, blocking([&manual] { manual.OnInitSkyScan(); }));
    onClick(ctl::kHomeSkyScan, blocking([&manual] { manual.OnHomeSkyScan(); }));

    // The handler counts a negative change as a step up in angle. The up arrow asks for
    // -1, as the up-down control of a default range (maximum at the bottom) does, so that
    // UP raises the angle and DOWN lowers it.
    for (int id : {ctl::kAzCoarse, ctl::kAzMedium, ctl::kAzFine, ctl::kZeCoarse, ctl::kZeMedium, ctl::kZeFine}) {
        QObject::connect(control<UpDownArrows>(window, id), &UpDownArrows::stepped, &window,
                         [&manual, id](int direction) {
                             BusyCursor busy;  // a step moves the head
                             manual.OnStep(id, -direction);
                         });
    }

    // Every change of the text, the program's own included: the handler ignores the ones it
    // makes while showing the wheel's state.
    QObject::connect(control<QLineEdit>(window, ctl::kWheelRequested), &QLineEdit::textChanged, &window,
                     blocking([&manual] { manual.OnColourWheelRequest(); }));
}

void wireMainWindow(MainWindow& window, CTalvaneDlg& dlg) {
    // The operator's choice only: filling the list at start-up selects nothing.
    QComboBox* references = window.referenceList();
    QObject::connect(references, QOverload<int>::of(&QComboBox::activated), &window, [&dlg, references](int index) {
        dlg.OnReferenceSelected(references->itemData(index).toInt());
    });
    QObject::connect(&window, &MainWindow::shutterRelayRowActivated, &window, [&dlg](int row) {
        BusyCursor busy;  // waits up to 5 s for the device's new state
        if (dlg.station().shutters()) dlg.station().shutters()->ToggleFromList(row);
    });
    wireManualControls(window, dlg.station().manual());
}

}  // namespace talvane
