// Main of the Windows platform tests: every test process gets its own IPC namespace, so that
// tests running side by side in one wine prefix never share a named object.
#include "win32_test_support.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    talvane::test::usePrivateIpcNamespaceWin32("tw");
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
