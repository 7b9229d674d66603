#pragma once
// talvane-peer's engine: one process of the suite played on the shared message area, running
// the steps of a script one by one against it.

#include <chrono>
#include <csignal>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "messaging/message.h"
#include "messaging/message_area.h"
#include "platform/window_posts.h"
#include "tools/peer_script.h"

namespace talvane::peer {

// Set (by a signal handler) to end a wait, serve-position or burst early.
extern volatile std::sig_atomic_t g_interrupted;

// --die-at: where this peer kills itself, to show that the others survive a peer killed there.
enum class DiePoint {
    Never,
    BeforeLock,
    MidWrite,
    MidLink,
    AfterQueue,
    Waiting,
    CompactCopied,
    CompactLinked,
    CompactMoved,
    CompactBeforeNextFree,
};

// What the command line chose (talvane-peer --help tells each).
struct Options {
    std::int32_t self = toInt(ProcessId::Dirvo);
    bool create = false;
    std::int32_t size = 65536;
    std::string area = CMessageArea::kAreaName;
    int timeoutMs = 5000;
    double siteLatitude = 0.0;
    double siteLongitude = 0.0;
    bool cleanup = false;
    DiePoint dieAt = DiePoint::Never;
    bool stepsFromInput = false;  // --script -: standard input's steps first, each as it arrives
    std::vector<Step> steps;
};

class Peer {
public:
    explicit Peer(const Options& options) : options_(options) {}

    // Creates or attaches to the area (and, creating it as Dirvo, makes the window's queue);
    // false, with the reason on standard error, when it cannot.
    bool open();
    // Runs one step, printing what it did; false when it failed (the reason on standard error).
    bool run(const Step& step);
    // --cleanup: removes the area, its mutex and the five events.
    void cleanup();

private:
    bool send(const Step& step);
    bool wait(const Step& step);
    bool reply(const Step& step);
    bool expect(const Step& step);
    bool drain();
    bool dump();
    bool servePosition(const Step& step);
    bool logDirectory(const Step& step);
    bool status();
    bool burst(const Step& step);
    bool poke(const Step& step);
    bool apply(CMessage& m, const Field& f, bool* fixedSerial);
    bool take(std::int32_t from, std::int32_t serial, std::int32_t op, std::chrono::milliseconds timeout, CMessage& out);
    void answerPosition(CMessage& request);
    void openWindow();
    void printPosts();
    std::int32_t serialValue(const std::string& v) const { return v == "last" ? lastSent_ : parseInt32(v); }
    std::string decodeByOperation(const CMessage& m) const;

    const Options& options_;
    CMessageArea area_;
    std::int32_t lastSent_ = 0;
    std::int32_t lastSentTo_ = -1;
    std::optional<CMessage> lastTaken_;
    std::map<std::int32_t, std::int32_t> sentOps_;  // op of each request sent, by serial
    std::unique_ptr<WindowPostQueue> window_;  // the coordinator's window, when Dirvo made the area
};

}  // namespace talvane::peer
