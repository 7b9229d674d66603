/*
 * Reports whether the caller is on the application's thread, and runs a call there while the
 * caller waits.
 */
#include "gui/gui_thread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

namespace talvane {

bool onGuiThread() {
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

void runOnGuiThread(const std::function<void()>& fn) {
    if (onGuiThread() || !QCoreApplication::instance()) {
        fn();
        return;
    }
    // Capturing fn by reference holds because the blocking connection keeps the caller waiting
    // until fn has run.
    QMetaObject::invokeMethod(QCoreApplication::instance(), [&fn] { fn(); }, Qt::BlockingQueuedConnection);
}

}  // namespace talvane
