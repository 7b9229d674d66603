/*
 * Shows operator prompts as QMessageBoxes: show() runs showHere() on the GUI thread through
 * runOnGuiThread and hands back its answer, while showHere() builds the box from the prompt's icon
 * and buttons, runs it modally with an optional single-shot timer, and maps the clicked button
 * back to a prompt answer.
 */
#include "gui/qt_prompt.h"

#include <QMessageBox>
#include <QTimer>

#include <algorithm>
#include <cstdint>

#include "gui/gui_thread.h"

namespace talvane {

namespace {

QMessageBox::Icon boxIcon(PromptIcon icon) {
    switch (icon) {
        case PromptIcon::Error: return QMessageBox::Critical;
        case PromptIcon::Warning: return QMessageBox::Warning;
        case PromptIcon::Information: return QMessageBox::Information;
        case PromptIcon::Question: return QMessageBox::Question;
    }
    // Reached only for a value outside the enumerators, and such a box gets no icon.
    return QMessageBox::NoIcon;
}

QMessageBox::StandardButtons boxButtons(PromptButtons buttons) {
    switch (buttons) {
        case PromptButtons::Ok: return QMessageBox::Ok;
        case PromptButtons::OkCancel: return QMessageBox::Ok | QMessageBox::Cancel;
        case PromptButtons::YesNo: return QMessageBox::Yes | QMessageBox::No;
        case PromptButtons::YesNoCancel: return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    }
    return QMessageBox::Ok;
}

int answerOf(QMessageBox::StandardButton button, PromptButtons buttons) {
    switch (button) {
        case QMessageBox::Ok: return kPromptOk;
        case QMessageBox::Cancel: return kPromptCancel;
        case QMessageBox::Yes: return kPromptYes;
        case QMessageBox::No: return kPromptNo;
        // A box closed without a standard button, by Escape or the window's close for example,
        // answers what closedPromptAnswer gives for that button set.
        default: return closedPromptAnswer(buttons);
    }
}

}  // namespace

int QtPrompt::show(const std::string& text, const std::string& caption, PromptIcon icon, PromptButtons buttons,
                   std::optional<std::chrono::milliseconds> timeout) {
    int answer = kPromptTimedOut;
    runOnGuiThread([&] { answer = showHere(text, caption, icon, buttons, timeout); });
    return answer;
}

int QtPrompt::showHere(const std::string& text, const std::string& caption, PromptIcon icon,
                       PromptButtons buttons, std::optional<std::chrono::milliseconds> timeout) {
    QMessageBox box(boxIcon(icon), QString::fromStdString(caption), QString::fromStdString(text),
                    boxButtons(buttons), owner_);
    // Station messages hold '<' and '&' as plain characters.
    box.setTextFormat(Qt::PlainText);
    bool timedOut = false;
    QTimer closer;
    if (timeout) {
        closer.setSingleShot(true);
        QObject::connect(&closer, &QTimer::timeout, &box, [&] {
            timedOut = true;
            box.reject();
        });
        // Negative timeouts become 0 ms, so the timer fires as soon as exec() runs its loop.
        closer.start(static_cast<int>(std::max<std::int64_t>(0, timeout->count())));
    }
    box.exec();
    // Checked before the clicked button: a box rejected by the timer has no clicked button and
    // would otherwise fall through to the closed answer.
    if (timedOut) return kPromptTimedOut;
    return answerOf(box.standardButton(box.clickedButton()), buttons);
}

}  // namespace talvane
