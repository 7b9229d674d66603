#include "gui/qt_front_end.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <QComboBox>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "app/talvane_dlg.h"
#include "gui/gui_test_support.h"
#include "log/station_log.h"
#include "app/station_backends.h"
#include "messaging/message_area.h"
#include "platform/precise_timer.h"
#include "support/station_files.h"

namespace talvane {
namespace {

using test::processEventsUntil;
using test::TempWorkDir;
using test::visibleTopLevel;

constexpr const char* kEndLine = "* END OF LOG *";

// Runs the Qt front end's main window in the current directory; `whileRunning` gets the
// shown window from within its loop and must end the loop.
int runWindow(StationLog& log, std::function<void(QWidget&)> whileRunning, SimulationSettings simulation = {}) {
    int argc = 1;
    char name[] = "talvane";
    char* argv[] = {name, nullptr};
    auto frontEnd = makeQtFrontEnd(argc, argv);
    QObject context;  // drops the check if the loop never runs it
    QTimer::singleShot(0, &context, [&] {
        QWidget* window = visibleTopLevel("102");
        if (!window) {
            ADD_FAILURE() << "main window not shown";
            return;
        }
        whileRunning(*window);
    });
    CMessageArea area;  // not attached: stand-alone
    SimulatedBackends backends(std::move(simulation), systemClock());
    auto preciseTimer = makeThreadedPreciseTimer();
    return frontEnd->runMainWindow({log, area, backends, *preciseTimer, 0});
}

QPushButton* button(QWidget& window, const QString& name) {
    return window.findChild<QPushButton*>(name);
}

// After start-up the status area says the station is simulated and stand-alone, names the
// log file, and shows the position the colour wheel reported.
TEST(QtFrontEnd, StartUpFillsTheStatusArea) {
    TempWorkDir dir;
    test::copyExampleControlFile(dir.path(), "nordal-halden-wheel");
    StationLog log;
    SimulationSettings simulation;
    simulation.wheel.start = 3;
    std::map<std::string, std::string> values;
    QString line;
    bool lineVisible = false;

    runWindow(
        log,
        [&](QWidget& window) {
            auto* statusLine = window.findChild<QLabel*>("statusLine");
            lineVisible = statusLine && statusLine->isVisible();
            line = statusLine ? statusLine->text() : QString();
            if (auto* current = window.findChild<QLineEdit*>("1127")) values["1127"] = current->text().toStdString();
            for (const char* key : {"suite", "logFile", "colourWheel"})
                if (auto* value = window.findChild<QLabel*>(QString("status.") + key))
                    values[key] = value->text().toStdString();
            button(window, "2")->click();
        },
        simulation);

    EXPECT_TRUE(lineVisible);
    EXPECT_EQ(line, "Simulated station");
    EXPECT_EQ(values["suite"], "stand-alone");
    EXPECT_EQ(values["logFile"], log.files().fileName);
    EXPECT_NE(values["logFile"], "(closed)");
    EXPECT_EQ(values["colourWheel"], "3");
    EXPECT_EQ(values["1127"], "3");  // the colour wheel panel's current position
}

TEST(QtFrontEnd, StartUpFillsTheWindowAndOkEndsTheLog) {
    TempWorkDir dir;
    StationLog log;
    std::string caption;
    std::vector<std::pair<std::string, int>> references;
    int selectedReference = 0;
    std::string firstLogLine;
    QString aboutTitle;
    QString aboutText;

    const int result = runWindow(log, [&](QWidget& window) {
        caption = window.windowTitle().toStdString();
        auto* list = window.findChild<QComboBox*>("1049");
        for (int i = 0; list && i < list->count(); ++i)
            references.emplace_back(list->itemText(i).toStdString(), list->itemData(i).toInt());
        selectedReference = list ? list->currentIndex() : 0;

        auto* logList = window.findChild<QListWidget*>("1011");
        if (logList && processEventsUntil([&] { return logList->count() > 0; }))
            firstLogLine = logList->item(0)->text().toStdString();

        // The About box comes from the button that stands for the system-menu item.
        QTimer::singleShot(0, &window, [&] {
            if (QWidget* about = visibleTopLevel("100")) {
                aboutTitle = about->windowTitle();
                if (auto* label = about->findChild<QLabel*>("aboutText")) aboutText = label->text();
                button(*about, "1")->click();
            }
        });
        if (QPushButton* aboutButton = button(window, "command16")) aboutButton->click();

        button(window, "1")->click();
    });

    EXPECT_EQ(result, kDialogOk);
    EXPECT_EQ(caption, "Talvane v1.63  12/8/14");
    const std::vector<std::pair<std::string, int>> expected = {
        {"Jupiter", 5}, {"Mars", 4}, {"Mercury", 1}, {"Moon", 10}, {"Neptune", 8},
        {"Pluto", 9},   {"Saturn", 6}, {"Sun", 11},  {"Uranus", 7}, {"Venus", 2},
    };
    EXPECT_EQ(references, expected);
    EXPECT_EQ(selectedReference, -1);
    EXPECT_EQ(firstLogLine, "Starting Talvane v1.63  12/8/14");
    EXPECT_EQ(aboutTitle, "About Talvane");
    EXPECT_EQ(aboutText, "Talvane Version 1.0");

    const auto files = dir.textFiles();
    ASSERT_EQ(files.size(), 1u);
    ASSERT_FALSE(files[0].empty());
    const std::string& last = files[0].back();
    EXPECT_EQ(last.substr(last.size() - std::string(kEndLine).size()), kEndLine) << last;
}

// "Edit axis data" opens the editor over the station's link: with no head, the boxes that say
// the local array stands in come first, then the dialog, which Cancel closes.
TEST(QtFrontEnd, EditAxisDataOpensTheEditorModally) {
    TempWorkDir dir;
    StationLog log;
    std::vector<std::string> boxes;
    QString dialogTitle;

    runWindow(log, [&](QWidget& window) {
        QTimer answer;
        QObject::connect(&answer, &QTimer::timeout, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                boxes.push_back(box->text().toStdString());
                box->accept();
            } else if (QWidget* editor = visibleTopLevel("130")) {
                dialogTitle = editor->windowTitle();
                button(*editor, "2")->click();
            }
        });
        answer.start(10);
        button(window, "1055")->click();  // returns when the editor has closed
        answer.stop();
        button(window, "2")->click();
    });

    ASSERT_EQ(boxes.size(), 4u);
    EXPECT_EQ(boxes[0], "Skyscan not available.\n\nUsing local array for testing.");
    EXPECT_EQ(boxes[1].rfind("CRC error: expected=", 0), 0u) << boxes[1];
    EXPECT_EQ(dialogTitle, "Skyscan axis data");
}

// SIGTERM while a message box is open (a loop of its own) still closes the window as OK does:
// the box answers as Escape would, the boxes and the editor that would follow it never wait
// for the operator, and the log is ended once, in one file.
TEST(QtFrontEnd, SigtermWithABoxOpenEndsTheLogOnce) {
    TempWorkDir dir;
    StationLog log;
    // Aimed at this thread, which holds it back as all of Talvane's threads do (unheard, it
    // stays pending rather than ending the test).
    sigset_t term;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &term, nullptr);
    int boxesOpen = 0;
    bool editorShown = false;

    const int result = runWindow(log, [&](QWidget& window) {
        bool sent = false;
        QElapsedTimer sinceSent;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (QWidget* editor = visibleTopLevel("130")) {
                editorShown = true;
                button(*editor, "2")->click();
            }
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) return;
            if (!sent) {
                ++boxesOpen;
                sent = true;
                sinceSent.start();
                pthread_kill(pthread_self(), SIGTERM);
            } else if (sinceSent.hasExpired(20000)) {  // hang guard: a box the signal left open
                ++boxesOpen;
                box->accept();
            }
        });
        watch.start(10);
        button(window, "1055")->click();  // "Edit axis data": returns once its boxes and editor are gone
        watch.stop();
        // Unheard, the signal left the window open; pressed now, Cancel changes nothing after a close.
        button(window, "2")->click();
    });

    EXPECT_EQ(result, kDialogOk);
    EXPECT_EQ(boxesOpen, 1);
    EXPECT_FALSE(editorShown);
    const auto files = dir.textFiles();
    ASSERT_EQ(files.size(), 1u);
    int endLines = 0;
    for (const auto& line : files[0]) endLines += line.find(kEndLine) != std::string::npos;
    EXPECT_EQ(endLines, 1);
    ASSERT_FALSE(files[0].empty());
    EXPECT_NE(files[0].back().find(kEndLine), std::string::npos) << files[0].back();
}

struct Ending {
    const char* name;
    std::function<void(QWidget&)> act;
    int result;
    bool logEnded;
};

void PrintTo(const Ending& ending, std::ostream* os) {
    *os << ending.name;
}

void sendKey(QWidget& window, int key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &press);
}

class QtFrontEndEnding : public testing::TestWithParam<Ending> {};

TEST_P(QtFrontEndEnding, EndsTheLoopWithItsResult) {
    TempWorkDir dir;
    StationLog log;
    const Ending& ending = GetParam();
    EXPECT_EQ(runWindow(log, ending.act), ending.result);

    bool endLineWritten = false;
    bool startWritten = false;
    for (const auto& lines : dir.textFiles())
        for (const auto& line : lines) {
            if (line.find(kEndLine) != std::string::npos) endLineWritten = true;
            if (line.find("Starting Talvane v1.63") != std::string::npos) startWritten = true;
        }
    EXPECT_EQ(endLineWritten, ending.logEnded);
    // Ended or not, the lines of the run are in the file.
    EXPECT_TRUE(startWritten);
}

INSTANTIATE_TEST_SUITE_P(
    Ways, QtFrontEndEnding,
    testing::Values(Ending{"Enter", [](QWidget& w) { sendKey(w, Qt::Key_Return); }, kDialogOk, true},
                    Ending{"CancelButton", [](QWidget& w) { button(w, "2")->click(); }, kDialogCancel, false},
                    Ending{"Escape", [](QWidget& w) { sendKey(w, Qt::Key_Escape); }, kDialogCancel, false},
                    Ending{"CloseBox", [](QWidget& w) { w.close(); }, kDialogCancel, false}),
    [](const testing::TestParamInfo<Ending>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace talvane
