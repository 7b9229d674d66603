// Shared test main: every test process gets its own IPC namespace, so that tests running in
// parallel never share named objects, and the objects it leaves behind are removed at exit.

#include <gtest/gtest.h>

#include <cstdlib>

#include "support/environment.h"
#include "support/ipc_namespace.h"

#ifdef TALVANE_GUI_TESTS
#include <QApplication>
#endif

int main(int argc, char** argv) {
#ifdef _WIN32
    talvane::test::takeTimeZoneFromTheSystem();
#endif
    talvane::test::usePrivateIpcNamespace("tvtest");
#ifdef TALVANE_GUI_TESTS
    if (!std::getenv("QT_QPA_PLATFORM")) talvane::test::setEnv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
#endif
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
