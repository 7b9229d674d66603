#pragma once
// Window messages posted between processes: PostMessage to another process's window.
// On Windows it is the real PostMessage to that window handle. On Linux a window handle h
// names the POSIX message queue /NStalvane-window-h (NS from TALVANE_IPC_NAMESPACE), created
// by the window's owner; a post is one non-blocking send of three little-endian int32
// (message, wParam, lParam). No queue, or a full one, drops the post silently, as a post to a
// closed window is lost.

#include <cstdint>
#include <optional>
#include <string>

namespace talvane {

struct WindowPost {
    std::int32_t message = 0;
    std::int32_t wParam = 0;
    std::int32_t lParam = 0;
    bool operator==(const WindowPost&) const = default;
};

// "/NStalvane-window-h" (Linux); on Windows the handle in hexadecimal, for messages.
std::string WindowQueueName(std::int32_t window);
#ifndef _WIN32
// The same name in the namespace "NS" given (a child's, say), for whoever cleans up after
// a window owner that was killed: a queue outlives its process.
std::string WindowQueueName(std::int32_t window, const std::string& namespacePrefix);
#endif

// Posts to window `window`; false when it was dropped (no such queue, queue full). Handle 0
// is no window.
bool PostToWindow(std::int32_t window, const WindowPost& post);

// True when window `window` exists now (its owner runs): a peer asks before taking a
// coordinator's place. Nothing is posted. Handle 0 is no window.
bool WindowExists(std::int32_t window);

// The receiving end, owned by the window: creates the queue and removes it when destroyed.
class WindowPostQueue {
public:
    static constexpr long kDefaultCapacity = 10;

    // Makes the queue of `window` (an old one of that name is replaced). On Windows the system
    // picks the handle of the hidden window that receives the posts: window() tells it, and
    // receive() must be called on the thread that made the queue.
    explicit WindowPostQueue(std::int32_t window, long capacity = kDefaultCapacity);
    ~WindowPostQueue();
    WindowPostQueue(const WindowPostQueue&) = delete;
    WindowPostQueue& operator=(const WindowPostQueue&) = delete;

    bool valid() const { return queue_ != kNoQueue; }
    // errno (Linux) or GetLastError (Windows) of a failed creation.
    int error() const { return error_; }
    std::int32_t window() const { return window_; }
    // The next post waiting, without blocking.
    std::optional<WindowPost> receive();

private:
    std::int32_t window_;
    std::string name_;
    static constexpr std::intptr_t kNoQueue = -1;
    std::intptr_t queue_ = kNoQueue;  // the mqd_t, or the HWND
    int error_ = 0;
};

}  // namespace talvane
