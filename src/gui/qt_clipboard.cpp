/*
 * Backs the clipboard with QClipboard, keeping a copy of each text set in last_ under the mutex so
 * that text() off the GUI thread, or without a QGuiApplication, still has an answer.
 */
#include "gui/qt_clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMetaObject>

#include "gui/gui_thread.h"

namespace talvane {

bool QtClipboard::setText(const std::string& bytes) {
    std::string text = bytes;
    if (!text.empty() && text.back() == '\0') text.pop_back();
    {
        std::lock_guard lock(mutex_);
        last_ = text;
    }
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    // With no QGuiApplication, false is returned even though last_ already holds the text.
    if (!app) return false;
    const QString qtext = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    if (onGuiThread())
        QGuiApplication::clipboard()->setText(qtext);
    else
        QMetaObject::invokeMethod(app, [qtext] { QGuiApplication::clipboard()->setText(qtext); },
                                  Qt::QueuedConnection);
    return true;
}

std::string QtClipboard::text() const {
    if (onGuiThread() && qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return QGuiApplication::clipboard()->text().toStdString();
    std::lock_guard lock(mutex_);
    return last_;
}

}  // namespace talvane
