// Where talvane.exe's log copy goes ("Copy log", the end of the log): headless, into the
// front end's own memory, as on Linux, never onto the system clipboard that the station's
// desktop shares with the operator's other programs.

#include <gtest/gtest.h>

#include <string>

#include "app/headless_front_end.h"
#include "log/station_log.h"
#include "platform/clock.h"
#include "platform/win32_clipboard.h"

namespace talvane {
namespace {

using namespace std::string_literals;

TEST(FrontEndClipboardWin32, HeadlessTheLogsCopyStaysInMemoryAndTheSystemClipboardKeepsItsText) {
    Win32Clipboard system;
    ASSERT_TRUE(system.setText("the operator's text\0"s));

    HeadlessFrontEnd headless(false);
    ManualClock clock;
    StationLog log(clock);
    log.attachList();
    log.setClipboard(&headless.clipboard());
    log.LogLine("Talvane started");
    ASSERT_TRUE(log.CopyLogToClipboard("-------- TALVANE LOG --------"));
    log.EndLog("TALVANE");
    log.setClipboard(nullptr);

    EXPECT_EQ(headless.clipboard().text(),
              "-------- TALVANE LOG --------\n09:30:05 Talvane started\n09:30:05 * END OF LOG *\n\0"s);
    EXPECT_EQ(system.text(), "the operator's text\0"s);
}

}  // namespace
}  // namespace talvane
