#pragma once
// The manual controls in the main window's panels, laid out by role. Every control's object
// name is its id. Widgets only: what the buttons and fields do is wired elsewhere
// (manual_panel_wiring.h).

#include <QString>
#include <QWidget>

#include "app/control_table.h"
#include "app/manual_controls.h"

class QToolButton;

namespace talvane {

class MainWindow;

namespace ctl {
constexpr int kBitNumberArrows = 1005;
constexpr int kCounterChannelArrows = 1014;
constexpr int kAnalogChannelArrows = 1020;
constexpr int kFilterValueArrows = 1056;
}  // namespace ctl

// A pair of arrow buttons, up over down: a spin control without a number of its own. Each
// press reports its direction, +1 up and -1 down; held down, an arrow repeats.
class UpDownArrows : public QWidget {
    Q_OBJECT
public:
    explicit UpDownArrows(QWidget* parent = nullptr);
    QToolButton* up() const { return up_; }
    QToolButton* down() const { return down_; }

Q_SIGNALS:
    void stepped(int direction);

private:
    QToolButton* up_;
    QToolButton* down_;
};

// Ranges of the arrows beside the integer fields.
struct BuddyRange {
    int arrowsId;
    int fieldId;
    int minimum;
    int maximum;
};
inline constexpr BuddyRange kBuddyRanges[] = {
    {ctl::kBitNumberArrows, ctl::kBitNumber, 0, 22},
    {ctl::kCounterChannelArrows, ctl::kCounterChannel, 0, 3},
    {ctl::kAnalogChannelArrows, ctl::kAnalogChannel, 0, 15},
    {ctl::kFilterValueArrows, ctl::kFilterValue, 0, 3},
};

// Fills the window's panels with the manual controls and binds them to their ids.
void buildManualPanels(MainWindow& window);

// The control of that id and type under `root`, or null.
template <class T>
T* findControl(const QWidget& root, int id) {
    return root.findChild<T*>(QString::number(id));
}

}  // namespace talvane
