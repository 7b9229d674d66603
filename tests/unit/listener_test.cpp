// The listener thread: its health lines after a quiet spell (reached at once through an
// injected wait), attached and stand-alone, and its synchronous hand-off to the window thread.

#include "messaging/listener.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "commands/dispatcher.h"
#include "log/station_log.h"
#include "message_area_fixture.h"
#include "platform/headless_window_thread.h"

namespace talvane {
namespace {

using namespace std::chrono_literals;

// Plays the event: hands out the scripted outcomes, then waits until the listener is stopped.
class ScriptedWait {
public:
    explicit ScriptedWait(std::vector<bool> outcomes) : outcomes_(std::move(outcomes)) {}
    void bind(const MessageListener& listener) { listener_ = &listener; }
    MessageListener::Wait wait() {
        return [this](std::chrono::milliseconds timeout) {
            timeouts_.push_back(timeout);
            if (next_ < outcomes_.size()) return static_cast<bool>(outcomes_[next_++]);
            while (!listener_->stopRequested()) std::this_thread::sleep_for(1ms);
            return false;
        };
    }
    const std::vector<std::chrono::milliseconds>& timeouts() const { return timeouts_; }

private:
    std::vector<bool> outcomes_;
    std::size_t next_ = 0;
    const MessageListener* listener_ = nullptr;
    std::vector<std::chrono::milliseconds> timeouts_;
};

class ListenerTest : public test::MessageAreaFixture {
protected:
    ListenerTest() { window.setMessageHandler([this](unsigned msg, std::intptr_t, std::intptr_t) { onMessage(msg); }); }

    std::vector<std::string> lines() const {
        std::vector<std::string> texts;
        for (const LogItem& item : log.items()) texts.push_back(item.text);
        return texts;
    }
    // Serves the window thread (this one) until the log holds `count` lines.
    bool serveUntilLines(std::size_t count) {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (log.size() < count) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            window.waitAndProcess(10ms);
        }
        return true;
    }
    void onMessage(unsigned msg) {
        handled.push_back(msg);
        countDuringHandler.push_back(listener.wakeCount());
        if (onWmUser) onWmUser();
    }

    StationLog log;
    HeadlessWindowThread window;  // bound to this thread
    MessageListener listener{area, window, log};
    std::vector<unsigned> handled;
    std::vector<int> countDuringHandler;
    std::function<void()> onWmUser;
};

TEST_F(ListenerTest, QuietSpellWhenAttachedAddsTheAreaStatus) {
    send(ProcessId::Dirvo, ProcessId::Talvane);  // waiting in the queue
    ScriptedWait script({true, true, false});
    script.bind(listener);
    listener.setWait(script.wait());
    listener.start();
    ASSERT_TRUE(serveUntilLines(4));
    listener.stop();

    EXPECT_EQ(handled, (std::vector<unsigned>{WM_USER, WM_USER}));
    EXPECT_EQ(lines(), (std::vector<std::string>{
                           "No messages received for 10 min. 2 sent since last one of these.",
                           "MsgArea H: nextMessageSerial=112  startMsgs=68  nextFree=204  maxMsg=65468",
                           "MsgArea Q: Dirvo=-1:-1  Imvex=-1:-1  Talvane=0:0  Parlo=-1:-1  Sifra=-1:-1",
                           "MsgArea S:   0:Di111"}));
    EXPECT_EQ(listener.wakeCount(), 0) << "the count starts again after the health line";
    EXPECT_EQ(script.timeouts().front(), 600000ms);
}

TEST_F(ListenerTest, QuietSpellStandAloneWritesOnlyTheHealthLine) {
    CMessageArea standAlone;  // never attached: the events exist without the mapping
    MessageListener alone(standAlone, window, log);
    ScriptedWait script({false, true, false});
    script.bind(alone);
    alone.setWait(script.wait());
    alone.start();
    ASSERT_TRUE(serveUntilLines(2));
    alone.stop();
    EXPECT_EQ(lines(), (std::vector<std::string>{"No messages received for 10 min. 0 sent since last one of these.",
                                                 "No messages received for 10 min. 1 sent since last one of these."}));
}

TEST_F(ListenerTest, HandsEachWakeUpToTheWindowThreadAndWaitsForIt) {
    // The real event, the real dispatcher: an Identify queued by Imvex is answered from the
    // window thread while the listener waits in its send.
    CommandDispatcher dispatcher(area, log, systemClock());
    std::thread::id handlerThread;
    onWmUser = [&] {
        handlerThread = std::this_thread::get_id();
        dispatcher.onWmUser();
    };
    listener.start();
    send(ProcessId::Imvex, ProcessId::Talvane, toInt(MessageOp::Identify));

    ASSERT_TRUE(serveUntilLines(1));
    listener.stop();
    EXPECT_EQ(handlerThread, std::this_thread::get_id());
    EXPECT_EQ(countDuringHandler, std::vector<int>{0}) << "the listener counts only after the window is done";
    EXPECT_EQ(listener.wakeCount(), 1);
    EXPECT_EQ(lines(), std::vector<std::string>{"Received message from Imvex: op=Identify serial=111"});
    CMessage reply;
    ASSERT_TRUE(area.DequeueFirst(1, reply));
    EXPECT_EQ(reply.paramCount(), 9);
}

TEST_F(ListenerTest, StopEndsAWaitingThread) {
    listener.setTimeout(24h);
    listener.start();
    EXPECT_TRUE(listener.running());
    listener.stop();
    EXPECT_FALSE(listener.running());
    EXPECT_TRUE(lines().empty());
    EXPECT_TRUE(handled.empty());
}

}  // namespace
}  // namespace talvane
