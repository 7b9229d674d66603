#include "app/talvane_app.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "app/station_backends.h"
#include "messaging/message_area.h"
#include "platform/clipboard.h"
#include "platform/clock.h"
#include "platform/ipc_names.h"
#include "platform/operator_prompt.h"
#include "support/ipc_namespace.h"

namespace talvane {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// A front end on a manual clock: each start-up pause moves the clock, and the coordinator's
// area appears once the clock reaches `areaAppearsAt`. The window records whether Talvane
// came up attached and closes at once.
class SuiteWaitFrontEnd : public FrontEnd {
public:
    explicit SuiteWaitFrontEnd(ManualClock& clock) : clock_(clock) {}

    OperatorPrompt& prompt() override { return prompt_; }
    Clipboard& clipboard() override { return clipboard_; }
    int runMainWindow(const AppObjects& objects) override {
        windowRan = true;
        attached = objects.area.IsAttached();
        return 1;
    }
    bool waitStartupDelay(milliseconds delay) override {
        if (stopAfter && paused >= *stopAfter) return false;
        clock_.advance(delay);
        paused += delay;
        if (areaAppearsAt && !coordinator_.IsAttached() && clock_.monotonic() >= *areaAppearsAt) {
            EXPECT_EQ(coordinator_.Create(65536, CMessageArea::kAreaName), 0);
        }
        return true;
    }

    std::optional<milliseconds> areaAppearsAt;
    std::optional<milliseconds> stopAfter;
    milliseconds paused{0};
    bool windowRan = false;
    bool attached = false;
    RecordingPrompt prompt_;

private:
    ManualClock& clock_;
    MemoryClipboard clipboard_;
    CMessageArea coordinator_;
};

constexpr const char* kStandAloneText = "Unable to attach message area; error 1\nTalvane will operate stand-alone";

class SuiteWaitTest : public ::testing::Test {
protected:
    // An area made by one test must not be found by the next in this process.
    ~SuiteWaitTest() override { test::removePrivateIpcObjects(); }

    ManualClock clock;
    SuiteWaitFrontEnd frontEnd{clock};
    SimulatedBackends backends{{}, clock};
    CTalvaneApp app{frontEnd, backends, clock};
};

TEST_F(SuiteWaitTest, AttachesWhenTheAreaAppearsDuringTheWait) {
    frontEnd.areaAppearsAt = seconds{2};
    app.setSuiteWait(seconds{120});
    EXPECT_EQ(app.InitInstance("talvane"), 0);
    EXPECT_TRUE(frontEnd.windowRan);
    EXPECT_TRUE(frontEnd.attached);
    EXPECT_TRUE(frontEnd.prompt_.boxes.empty());
    // Found at the first try after it appeared, not at the end of the wait.
    EXPECT_GE(frontEnd.paused, seconds{2});
    EXPECT_LE(frontEnd.paused, seconds{3});
}

TEST_F(SuiteWaitTest, GoesStandAloneOnlyAfterTheWholeWait) {
    app.setSuiteWait(seconds{30});
    EXPECT_EQ(app.InitInstance("talvane"), 0);
    EXPECT_EQ(frontEnd.paused, seconds{30});
    EXPECT_TRUE(frontEnd.windowRan);
    EXPECT_FALSE(frontEnd.attached);
    ASSERT_EQ(frontEnd.prompt_.boxes.size(), 1u);
    EXPECT_EQ(frontEnd.prompt_.boxes[0].text, kStandAloneText);
    EXPECT_EQ(frontEnd.prompt_.boxes[0].icon, PromptIcon::Information);
}

TEST_F(SuiteWaitTest, WithoutTheOptionTriesOnce) {
    frontEnd.areaAppearsAt = seconds{0};  // would appear at the first pause: there is none
    EXPECT_EQ(app.InitInstance("talvane"), 0);
    EXPECT_EQ(frontEnd.paused, milliseconds{0});
    EXPECT_FALSE(frontEnd.attached);
    ASSERT_EQ(frontEnd.prompt_.boxes.size(), 1u);
    EXPECT_EQ(frontEnd.prompt_.boxes[0].text, kStandAloneText);
}

TEST_F(SuiteWaitTest, AStopDuringTheWaitEndsBeforeTheWindow) {
    frontEnd.stopAfter = seconds{5};
    app.setSuiteWait(seconds{60});
    EXPECT_EQ(app.InitInstance("talvane"), 0);
    EXPECT_FALSE(frontEnd.windowRan);
    EXPECT_TRUE(frontEnd.prompt_.boxes.empty());
}

#ifndef _WIN32  // a directory in /dev/shm stands in the event's way on Linux only
// Talvane's event cannot be had (a directory in its place, which shm_open calls EINVAL): with
// the coordinator's area there, Talvane must not attach and be deaf; it runs stand-alone and
// names the object, and a front end whose boxes are windows still gets it on standard error.
TEST(StartupObjects, WithoutItsEventTalvaneDoesNotAttachAndSaysWhyOnStandardErrorToo) {
    const std::string event = shmFilePath("EventTalvane");
    ASSERT_TRUE(std::filesystem::create_directory(event)) << event;
    std::string err;
    {
        CMessageArea coordinator;
        ASSERT_EQ(coordinator.Create(65536, CMessageArea::kAreaName), 0);
        ManualClock clock;
        SuiteWaitFrontEnd frontEnd{clock};
        SimulatedBackends backends{{}, clock};
        CTalvaneApp app{frontEnd, backends, clock};
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(app.InitInstance("talvane"), 0);
        err = ::testing::internal::GetCapturedStderr();
        EXPECT_TRUE(frontEnd.windowRan);
        EXPECT_FALSE(frontEnd.attached);
        const std::string text = "Unable to attach message area: Talvane cannot use the suite's named objects\n"
                                 "Talvane's event " + event + " cannot be used: " + std::strerror(EINVAL) +
                                 ": remove it and start Talvane again\nTalvane will operate stand-alone";
        ASSERT_EQ(frontEnd.prompt_.boxes.size(), 1u);
        EXPECT_EQ(frontEnd.prompt_.boxes[0].text, text);
        EXPECT_EQ(frontEnd.prompt_.boxes[0].icon, PromptIcon::Warning);
        EXPECT_NE(err.find(promptLine(text, PromptIcon::Warning) + "\n"), std::string::npos) << err;
    }
    std::filesystem::remove(event);
    test::removePrivateIpcObjects();
}
#endif

}  // namespace
}  // namespace talvane
