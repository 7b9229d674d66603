#include "platform/win32_clipboard.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace talvane {
namespace {

using namespace std::string_literals;

TEST(ClipboardWin32, TextGoesToTheSystemClipboardAsAnsiTextWithItsNul) {
    Win32Clipboard clipboard;
    const std::string log = "-------- TALVANE LOG --------\n09:30:05 Talvane started\n\0"s;
    ASSERT_TRUE(clipboard.setText(log));
    EXPECT_EQ(clipboard.text(), log);
    EXPECT_TRUE(::IsClipboardFormatAvailable(CF_TEXT));

    // Bytes without a NUL get one; an empty text is one NUL.
    ASSERT_TRUE(clipboard.setText("no terminator"));
    EXPECT_EQ(clipboard.text(), "no terminator\0"s);
    ASSERT_TRUE(clipboard.setText(""));
    EXPECT_EQ(clipboard.text(), "\0"s);
}

TEST(ClipboardWin32, AClipboardThatAnotherHolderKeepsOpenRefusesTheText) {
    Win32Clipboard clipboard;
    ASSERT_TRUE(clipboard.setText("before\0"s));
    // A window of this thread holds it open: opening it from another thread fails, as it
    // does while another program has it.
    const HWND holder = ::CreateWindowExA(0, "STATIC", "holder", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    ASSERT_NE(holder, nullptr);
    ASSERT_TRUE(::OpenClipboard(holder));
    bool refused = false;
    std::thread([&] { refused = !Win32Clipboard().setText("during\0"s); }).join();
    ::CloseClipboard();
    ::DestroyWindow(holder);
    EXPECT_TRUE(refused);
    EXPECT_EQ(clipboard.text(), "before\0"s);
}

}  // namespace
}  // namespace talvane
