// Shared test main: every test process gets its own IPC namespace, so that tests running in
// parallel never share named objects, and the objects it leaves behind are removed at exit.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#ifdef TALVANE_GUI_TESTS
#include <QApplication>
#endif

namespace {

std::string g_namespace;

void removeNamespaceObjects() {
    std::error_code ec;
    const std::string prefix = g_namespace + ".";
    for (const auto& entry : std::filesystem::directory_iterator("/dev/shm", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(prefix, 0) == 0) std::filesystem::remove(entry.path(), ec);
    }
}

}  // namespace

int main(int argc, char** argv) {
    g_namespace = "tvtest" + std::to_string(getpid());
    setenv("TALVANE_IPC_NAMESPACE", g_namespace.c_str(), 1);
    std::atexit(removeNamespaceObjects);
#ifdef TALVANE_GUI_TESTS
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
#endif
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
