/*
 * Checks that QtPrompt shows a modal message box and maps its outcome to a prompt answer: a box
 * left alone for its time limit answers kPromptTimedOut for any button set, and a pressed standard
 * button gives the matching kPrompt value, with the text and icon shown as passed. QtClipboard is
 * checked to drop the trailing NUL of a log text.
 */
#include "gui/qt_prompt.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include "gui/qt_clipboard.h"

namespace talvane {
namespace {

using namespace std::chrono_literals;

TEST(QtPrompt, ATimedOutBoxAnswersTimedOut) {
    QtPrompt prompt;
    for (const PromptButtons buttons : {PromptButtons::Ok, PromptButtons::YesNo}) {
        EXPECT_EQ(prompt.show("Waiting for the head", "Talvane", PromptIcon::Warning, buttons, 50ms),
                  kPromptTimedOut);
    }
}

TEST(QtPrompt, AnswersWithTheButtonPressed) {
    struct Case {
        PromptButtons buttons;
        QMessageBox::StandardButton press;
        int answer;
    };
    const Case cases[] = {
        {PromptButtons::Ok, QMessageBox::Ok, kPromptOk},
        {PromptButtons::OkCancel, QMessageBox::Cancel, kPromptCancel},
        {PromptButtons::YesNo, QMessageBox::Yes, kPromptYes},
        {PromptButtons::YesNoCancel, QMessageBox::No, kPromptNo},
    };
    QtPrompt prompt;
    for (const Case& c : cases) {
        QString shownText;
        QMessageBox::Icon shownIcon = QMessageBox::NoIcon;
        // The zero-delay timer fires once show() has entered the box's own modal loop, so the
        // active modal widget is the box; the click ends that loop and lets show() return.
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            shownText = box->text();
            shownIcon = box->icon();
            box->button(c.press)->click();
        });
        // The text holds '<' and '&' so the check shows it reaches the box unchanged.
        EXPECT_EQ(prompt.show("Filter <1> & <2>", "Talvane", PromptIcon::Question, c.buttons), c.answer);
        EXPECT_EQ(shownText, "Filter <1> & <2>");
        EXPECT_EQ(shownIcon, QMessageBox::Question);
    }
}

TEST(QtClipboard, DropsTheTrailingNulOfTheLogText) {
    QtClipboard clipboard;
    // The first 41 characters are the whole literal (30 for the header line, 11 for the time
    // line), so the string ends in exactly one appended NUL.
    ASSERT_TRUE(clipboard.setText(std::string("-------- TALVANE LOG --------\n12:00:00 x\n", 41) + '\0'));
    EXPECT_EQ(clipboard.text(), "-------- TALVANE LOG --------\n12:00:00 x\n");
}

}  // namespace
}  // namespace talvane
