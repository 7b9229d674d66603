// Shared test main: every test process gets its own IPC namespace, so that tests running in
// parallel never share named objects, and the objects it leaves behind are removed at exit;
// the thread rules of the code under test are checked.

#include <gtest/gtest.h>

#include <cstdlib>

#include "support/environment.h"
#include "platform/thread_check.h"
#include "support/ipc_namespace.h"

#ifdef TALVANE_GUI_TESTS
#include <QApplication>
#endif

int main(int argc, char** argv) {
#ifdef _WIN32
    talvane::test::takeTimeZoneFromTheSystem();
#endif
    talvane::test::usePrivateIpcNamespace("tvtest");
    // A thread rule broken in a test aborts it, in every build.
    talvane::EnableThreadChecks();
#ifdef TALVANE_GUI_TESTS
    if (!std::getenv("QT_QPA_PLATFORM")) talvane::test::setEnv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
#endif
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
