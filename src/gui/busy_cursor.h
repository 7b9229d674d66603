#pragma once
// The wait cursor over the whole application while a handler blocks the window; the
// previous cursor comes back however the handler ends.

#include <QApplication>
#include <QCursor>

namespace talvane {

class BusyCursor {
public:
    BusyCursor() { QApplication::setOverrideCursor(QCursor(Qt::WaitCursor)); }
    ~BusyCursor() { QApplication::restoreOverrideCursor(); }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};

}  // namespace talvane
