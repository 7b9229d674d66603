#include "platform/win32_window_thread.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace talvane {
namespace {

using namespace std::chrono_literals;

constexpr unsigned kStep = WM_USER + 1;

// Waits for an outcome, with a generous limit (no duration is asserted).
template <typename Pred>
bool eventually(Pred pred) {
    for (int i = 0; i < 30000 && !pred(); ++i) std::this_thread::sleep_for(1ms);
    return pred();
}

// What the window's handlers saw, in order, and whether each ran on the window thread.
class Journal {
public:
    void add(std::string entry, bool onWindowThread) {
        std::lock_guard lock(mutex_);
        entries_.push_back(std::move(entry));
        if (!onWindowThread) ++offThread_;
    }
    std::vector<std::string> entries() const {
        std::lock_guard lock(mutex_);
        return entries_;
    }
    std::size_t size() const {
        std::lock_guard lock(mutex_);
        return entries_.size();
    }
    int offThread() const {
        std::lock_guard lock(mutex_);
        return offThread_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> entries_;
    int offThread_ = 0;
};

std::string entry(unsigned msg, std::intptr_t wParam, std::intptr_t lParam) {
    return std::to_string(msg - WM_USER) + ":" + std::to_string(wParam) + ":" + std::to_string(lParam);
}

// A window made on a thread of its own, whose loop runs there until quit. `setUp` runs on
// that thread before the loop starts, as the dialog's start-up does. The window stays until
// finished(), so that calls after its loop has ended are safe.
class RunningWindow {
public:
    explicit RunningWindow(Journal& journal, std::function<void(Win32WindowThread&)> setUp = {}) {
        std::promise<Win32WindowThread*> made;
        auto madeFuture = made.get_future();
        result_ = resultPromise_.get_future();
        thread_ = std::thread([this, &journal, setUp, &made] {
            Win32WindowThread window;
            window.setMessageHandler([&](unsigned msg, std::intptr_t wParam, std::intptr_t lParam) {
                journal.add(entry(msg, wParam, lParam), window.isWindowThread());
            });
            if (setUp) setUp(window);
            made.set_value(&window);
            resultPromise_.set_value(window.run());
            mayGo_.get_future().wait();
        });
        window_ = madeFuture.get();
    }
    ~RunningWindow() {
        if (!thread_.joinable()) return;
        window_->quit(-1);
        mayGo_.set_value();
        thread_.join();
    }
    RunningWindow(const RunningWindow&) = delete;
    RunningWindow& operator=(const RunningWindow&) = delete;

    Win32WindowThread& window() { return *window_; }

    // The loop's result once it has ended, or -999 when it did not end. The window goes.
    int finished() {
        if (result_.wait_for(30s) != std::future_status::ready) return -999;
        mayGo_.set_value();
        thread_.join();
        return result_.get();
    }

private:
    Win32WindowThread* window_ = nullptr;
    std::promise<int> resultPromise_;
    std::future<int> result_;
    std::promise<void> mayGo_;
    std::thread thread_;
};

TEST(WindowThreadWin32, PostsAndSendsFromOtherThreadsReachTheHandlerInOrderOnTheWindowThread) {
    Journal journal;
    RunningWindow running(journal);
    Win32WindowThread& window = running.window();
    ASSERT_TRUE(window.valid());

    constexpr int kCount = 200;
    std::thread poster([&] {
        for (int i = 0; i < kCount; ++i) window.post(kStep, i, -i);
    });
    std::atomic<int> sendsBeforeHandled{0};
    std::thread sender([&] {
        for (int i = 0; i < kCount; ++i) {
            window.send(WM_USER, i, 0);
            // Returned only once its own message has been handled.
            const auto seen = journal.entries();
            if (std::find(seen.begin(), seen.end(), entry(WM_USER, i, 0)) == seen.end()) ++sendsBeforeHandled;
        }
    });
    poster.join();
    sender.join();
    ASSERT_TRUE(eventually([&] { return journal.size() == 2 * kCount; }));
    window.quit(0);
    EXPECT_EQ(running.finished(), 0);

    // Sent messages may overtake posted ones, as on Windows; each kind keeps its own order.
    std::vector<std::string> posted, sent;
    for (const auto& e : journal.entries()) (e.rfind("1:", 0) == 0 ? posted : sent).push_back(e);
    ASSERT_EQ(posted.size(), static_cast<std::size_t>(kCount));
    ASSERT_EQ(sent.size(), static_cast<std::size_t>(kCount));
    for (int i = 0; i < kCount; ++i) {
        EXPECT_EQ(posted[i], entry(kStep, i, -i));
        EXPECT_EQ(sent[i], entry(WM_USER, i, 0));
    }
    EXPECT_EQ(sendsBeforeHandled.load(), 0);
    EXPECT_EQ(journal.offThread(), 0);
}

TEST(WindowThreadWin32, ASendWaitsWhileTheWindowThreadIsBusy) {
    Journal journal;
    RunningWindow running(journal);
    Win32WindowThread& window = running.window();

    std::atomic<bool> release{false};
    std::atomic<bool> busy{false};
    window.invoke([&] {
        busy = true;
        eventually([&] { return release.load(); });
    });
    ASSERT_TRUE(eventually([&] { return busy.load(); }));

    std::atomic<bool> returned{false};
    std::atomic<bool> returnedBeforeHandled{false};
    window.setMessageHandler([&](unsigned, std::intptr_t, std::intptr_t) { returnedBeforeHandled = returned.load(); });
    std::thread sender([&] {
        window.send(WM_USER, 0, 0);
        returned = true;
    });
    // A bounded wait for what must not happen: the send returning while the window is busy.
    for (int i = 0; i < 200 && !returned.load(); ++i) std::this_thread::sleep_for(1ms);
    EXPECT_FALSE(returned.load());
    release = true;
    sender.join();
    EXPECT_TRUE(returned.load());
    EXPECT_FALSE(returnedBeforeHandled.load());
    window.quit(0);
    EXPECT_EQ(running.finished(), 0);
}

TEST(WindowThreadWin32, OnTheWindowThreadASendRunsAtOnceAndInvokeRunsAfterWhatIsQueued) {
    Journal journal;
    RunningWindow running(journal, [&](Win32WindowThread& window) {
        // Before the loop starts, as the dialog's start-up posts its first messages.
        window.post(kStep, 1, 0);
        window.invoke([&] {
            journal.add("invoke", window.isWindowThread());
            window.post(kStep, 3, 0);
            window.send(WM_USER, 4, 0);
            journal.add("after send", window.isWindowThread());
            window.invoke([&] {
                journal.add("last", window.isWindowThread());
                window.quit(0);
            });
        });
        window.post(kStep, 2, 0);
    });
    EXPECT_EQ(running.finished(), 0);
    EXPECT_EQ(journal.entries(), (std::vector<std::string>{entry(kStep, 1, 0), "invoke", entry(WM_USER, 4, 0),
                                                           "after send", entry(kStep, 2, 0), entry(kStep, 3, 0),
                                                           "last"}));
    EXPECT_EQ(journal.offThread(), 0);
}

TEST(WindowThreadWin32, OnlyTheSuitesMessagesReachTheHandlerWithTheirParametersAsGiven) {
    Journal journal;
    RunningWindow running(journal);
    Win32WindowThread& window = running.window();
    const HWND hwnd = reinterpret_cast<HWND>(window.windowHandle());
    ASSERT_NE(hwnd, nullptr);
    EXPECT_FALSE(IsWindowVisible(hwnd));

    struct Case {
        UINT msg;
        WPARAM wParam;
        LPARAM lParam;
        bool handled;
    };
    const Case cases[] = {
        {WM_USER, 0, 0, true},
        {WM_USER + 1, 3, 0, true},
        {WM_USER + 2, 0x7FFFFFFF, -1, true},
        {0x7FFF, 12, 34, true},
        {WM_NULL, 1, 1, false},
        {WM_USER - 1, 1, 1, false},
        {WM_APP + 20, 1, 1, false},
        {WM_CLOSE, 0, 0, false},  // leaves the window as it is
    };
    std::vector<std::string> expected;
    for (const Case& c : cases) {
        // From outside, as another program would post to the window.
        ASSERT_TRUE(PostMessageA(hwnd, c.msg, c.wParam, c.lParam));
        if (c.handled)
            expected.push_back(entry(c.msg, static_cast<std::intptr_t>(c.wParam), static_cast<std::intptr_t>(c.lParam)));
    }
    window.post(WM_USER, 99, 99);
    expected.push_back(entry(WM_USER, 99, 99));
    ASSERT_TRUE(eventually([&] { return journal.size() >= expected.size(); }));
    EXPECT_EQ(journal.entries(), expected);
    EXPECT_TRUE(IsWindow(hwnd));
    window.quit(0);
    EXPECT_EQ(running.finished(), 0);
}

TEST(WindowThreadWin32, ATimerIdSetTwiceIsOneTimerAndKillTimerStopsIt) {
    Journal journal;
    std::atomic<int> first{0}, second{0}, ticksAfterKill{0};
    int timersWhileBoth = -1;
    RunningWindow running(journal, [&](Win32WindowThread& window) {
        window.setTimer(7, 10, [&](std::uint32_t) { ++first; });
        window.setTimer(7, 10, [&](std::uint32_t id) {
            ++second;
            window.killTimer(id);
        });
        timersWhileBoth = window.timerCount();
        // Another timer keeps time: a few of its ticks after the kill would have seen more.
        window.setTimer(8, 10, [&](std::uint32_t) {
            if (second.load() == 0) return;
            if (++ticksAfterKill == 5) {
                window.killTimer(8);
                journal.add("timers " + std::to_string(window.timerCount()), window.isWindowThread());
                window.quit(0);
            }
        });
    });
    EXPECT_EQ(running.finished(), 0);
    EXPECT_EQ(timersWhileBoth, 1);
    EXPECT_EQ(first.load(), 0);
    EXPECT_EQ(second.load(), 1);
    EXPECT_EQ(journal.entries(), std::vector<std::string>{"timers 0"});
}

TEST(WindowThreadWin32, WindowlessTimersGetDistinctIdsFireOnTheWindowThreadAndCanBeKilled) {
    Journal journal;
    std::vector<std::uint32_t> ids;
    std::atomic<int> fired{0}, afterAll{0};
    std::atomic<bool> lateFired{false};
    RunningWindow running(journal, [&](Win32WindowThread& window) {
        for (int i = 0; i < 3; ++i)
            ids.push_back(window.setWindowlessTimer(10, [&](std::uint32_t id) {
                journal.add("fired", window.isWindowThread());
                ++fired;
                window.killWindowlessTimer(id);
            }));
        // A window timer of the same number does not touch them: the two kinds are apart.
        window.setTimer(ids.front(), 10, [&](std::uint32_t id) {
            if (fired.load() < 3 || !lateFired.load() || ++afterAll < 5) return;
            window.killTimer(id);
            window.quit(0);
        });
    });
    Win32WindowThread& window = running.window();
    // One more, set from another thread: it belongs to the window thread all the same.
    const std::uint32_t late = window.setWindowlessTimer(10, [&](std::uint32_t id) {
        journal.add("late", window.isWindowThread());
        lateFired = true;
        window.killWindowlessTimer(id);
    });
    EXPECT_EQ(running.finished(), 0);

    ASSERT_EQ(ids.size(), 3u);
    const std::set<std::uint32_t> distinct(ids.begin(), ids.end());
    EXPECT_EQ(distinct.size(), 3u);
    EXPECT_EQ(distinct.count(0), 0u);
    EXPECT_NE(late, 0u);
    EXPECT_EQ(distinct.count(late), 0u);
    // Each fired once, though the loop ran on for several ticks of another timer.
    EXPECT_EQ(fired.load(), 3);
    EXPECT_EQ(journal.offThread(), 0);
    const auto entries = journal.entries();
    EXPECT_EQ(std::count(entries.begin(), entries.end(), "late"), 1);
}

TEST(WindowThreadWin32, QuitsResultIsRunsResultAndTheFirstQuitStands) {
    struct Case {
        const char* name;
        bool fromWindowThread;
        bool beforeRun;
    };
    const Case cases[] = {
        {"from another thread while running", false, false},
        {"on the window thread while running", true, false},
        {"on the window thread before the loop", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Journal journal;
        RunningWindow running(journal, [&](Win32WindowThread& window) {
            if (c.beforeRun) {
                window.quit(42);
                window.quit(7);
            } else if (c.fromWindowThread) {
                window.invoke([&] {
                    window.quit(42);
                    window.quit(7);
                    // Handled only if the loop went on after the quit.
                    window.post(kStep, 1, 0);
                });
            }
        });
        if (!c.fromWindowThread) {
            running.window().quit(42);
            running.window().quit(7);
        }
        EXPECT_EQ(running.finished(), 42);
        EXPECT_EQ(journal.size(), 0u);
    }
}

TEST(WindowThreadWin32, ASenderWaitingWhenTheLoopQuitsIsLetGoAndItsMessageNeverHandled) {
    Journal journal;
    RunningWindow running(journal);
    Win32WindowThread& window = running.window();

    std::atomic<bool> release{false};
    std::atomic<bool> busy{false};
    window.invoke([&] {
        busy = true;
        eventually([&] { return release.load(); });
    });
    ASSERT_TRUE(eventually([&] { return busy.load(); }));
    std::atomic<bool> returned{false};
    std::thread sender([&] {
        window.send(WM_USER, 5, 0);
        returned = true;
    });
    std::this_thread::sleep_for(20ms);  // gives the send time to be queued (either order is fine)
    window.quit(3);
    // Let go while the window thread is still busy: the wait is the sender's own.
    EXPECT_TRUE(eventually([&] { return returned.load(); }));
    sender.join();
    release = true;
    EXPECT_EQ(running.finished(), 3);
    EXPECT_EQ(journal.size(), 0u);
}

TEST(WindowThreadWin32, OnceTheLoopHasEndedSendsReturnAtOnceAndNothingIsHandled) {
    Journal journal;
    RunningWindow running(journal);
    Win32WindowThread& window = running.window();
    window.quit(0);
    ASSERT_TRUE(eventually([&] { return window.quitRequested(); }));
    window.send(WM_USER, 6, 0);
    window.post(kStep, 1, 0);
    EXPECT_EQ(window.setWindowlessTimer(10, [](std::uint32_t) {}), 0u);  // from another thread: refused
    EXPECT_EQ(running.finished(), 0);
    EXPECT_EQ(journal.size(), 0u);
}

INT_PTR CALLBACK plainDialogProc(HWND, UINT msg, WPARAM, LPARAM) { return msg == WM_INITDIALOG; }

// A dialog from a template in memory, as the main window is: OK is its default button,
// Cancel (id 2) another.
HWND makeDialog() {
    alignas(4) WORD buffer[128] = {};
    auto* dialog = reinterpret_cast<DLGTEMPLATE*>(buffer);
    dialog->style = WS_POPUP | WS_CAPTION | DS_MODALFRAME;
    dialog->cdit = 2;
    dialog->cx = 120;
    dialog->cy = 40;
    WORD* at = reinterpret_cast<WORD*>(dialog + 1) + 3;  // no menu, the standard class, no title
    for (const auto& [id, style] : {std::pair{IDOK, BS_DEFPUSHBUTTON}, std::pair{IDCANCEL, BS_PUSHBUTTON}}) {
        at = reinterpret_cast<WORD*>((reinterpret_cast<std::uintptr_t>(at) + 3) & ~std::uintptr_t{3});
        auto* item = reinterpret_cast<DLGITEMTEMPLATE*>(at);
        item->style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | static_cast<DWORD>(style);
        item->x = static_cast<short>(id == IDOK ? 5 : 60);
        item->y = 10;
        item->cx = 50;
        item->cy = 14;
        item->id = static_cast<WORD>(id);
        at = reinterpret_cast<WORD*>(item + 1);
        *at++ = 0xFFFF;
        *at++ = 0x0080;  // a button
        *at++ = 0;       // no text
        *at++ = 0;       // no creation data
    }
    return CreateDialogIndirectParamA(GetModuleHandleA(nullptr), dialog, nullptr, plainDialogProc, 0);
}

// Records the suite's messages that reach `dialog`'s window, wrapping whatever procedure it has.
Journal* g_atDialog = nullptr;
constexpr const char* kRecorderNext = "TestRecorderNext";
LRESULT CALLBACK recordingProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg >= WM_USER && msg <= 0x7FFF && g_atDialog != nullptr)
        g_atDialog->add(entry(msg, static_cast<std::intptr_t>(wParam), static_cast<std::intptr_t>(lParam)), true);
    return CallWindowProcA(reinterpret_cast<WNDPROC>(GetPropA(hwnd, kRecorderNext)), hwnd, msg, wParam, lParam);
}
void recordAtDialog(HWND dialog, Journal& journal) {
    g_atDialog = &journal;
    SetPropA(dialog, kRecorderNext, reinterpret_cast<HANDLE>(GetWindowLongPtrA(dialog, GWLP_WNDPROC)));
    SetWindowLongPtrA(dialog, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&recordingProc));
}

// With a main dialog the suite's messages travel to it, as they did to the old program's
// window: the listener's wake-up (sent), a pulse-driven step (posted), another program's post.
// Its default button stays OK: as DM_SETDEFID, WM_USER + 1 with wParam 2 would make it Cancel.
TEST(WindowThreadWin32, WithAMainDialogTheSuitesMessagesGoToItAndLeaveItsDefaultButton) {
    Journal handled;
    Journal atDialog;
    HWND dialog = nullptr;
    RunningWindow running(handled, [&](Win32WindowThread& window) {
        dialog = makeDialog();
        window.setDialogWindow(dialog);
        recordAtDialog(dialog, atDialog);
    });
    Win32WindowThread& window = running.window();
    ASSERT_NE(dialog, nullptr);

    window.send(WM_USER, 0, 0);  // from this thread, as the listener's
    EXPECT_EQ(handled.entries(), std::vector<std::string>{entry(WM_USER, 0, 0)});
    window.post(kStep, 2, 0);
    ASSERT_TRUE(PostMessageA(dialog, WM_USER, 0, 0));
    // The hidden window still takes what other programs post to it.
    ASSERT_TRUE(PostMessageA(reinterpret_cast<HWND>(window.windowHandle()), WM_USER, 7, 0));
    ASSERT_TRUE(eventually([&] { return handled.size() >= 4; }));
    EXPECT_EQ(handled.entries(), (std::vector<std::string>{entry(WM_USER, 0, 0), entry(kStep, 2, 0),
                                                           entry(WM_USER, 0, 0), entry(WM_USER, 7, 0)}));
    EXPECT_EQ(atDialog.entries(),
              (std::vector<std::string>{entry(WM_USER, 0, 0), entry(kStep, 2, 0), entry(WM_USER, 0, 0)}));
    EXPECT_EQ(handled.offThread(), 0);

    // The dialog manager's question for the default button (the same number) is answered still.
    const LRESULT defaultButton = SendMessageA(dialog, DM_GETDEFID, 0, 0);
    EXPECT_EQ(HIWORD(defaultButton), DC_HASDEFID);
    EXPECT_EQ(LOWORD(defaultButton), IDOK);

    // Let go, the dialog sees no more of them: the hidden window takes them all.
    std::atomic<bool> released{false};
    window.invoke([&] {
        window.setDialogWindow(nullptr);
        released = true;
    });
    ASSERT_TRUE(eventually([&] { return released.load(); }));
    const std::size_t seen = atDialog.size();
    window.send(WM_USER, 0, 0);
    window.post(kStep, 1, 0);
    ASSERT_TRUE(eventually([&] { return handled.entries().back() == entry(kStep, 1, 0); }));
    EXPECT_EQ(atDialog.size(), seen);
    window.quit(0);
    EXPECT_EQ(running.finished(), 0);
    g_atDialog = nullptr;
}

}  // namespace
}  // namespace talvane
