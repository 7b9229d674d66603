/*
 * The Linux side of window posts: each post is packed into twelve little-endian bytes and sent
 * without blocking to the POSIX message queue named for the window. The window's WindowPostQueue
 * creates that queue read-only, takes posts from it without blocking, and closes and unlinks it
 * when destroyed. PostToWindow and WindowExists open the queue by name on each call and close it
 * again at once.
 */
#include "platform/window_posts.h"

#include <fcntl.h>
#include <mqueue.h>

#include <cerrno>

#include "platform/ipc_names.h"

namespace talvane {

namespace {

// Three int32 words of four bytes each; it is also the queue's message size, so a receive takes
// one whole post.
constexpr std::size_t kPostSize = 12;
constexpr const char* kQueuePrefix = "talvane-window-";

void putWord(char* at, std::int32_t v) {
    const auto u = static_cast<std::uint32_t>(v);
    // Low byte first, whatever the host's byte order: 0x01020304 becomes bytes 04 03 02 01.
    for (int b = 0; b < 4; ++b) at[b] = static_cast<char>(u >> (8 * b));
}

std::int32_t getWord(const char* at) {
    std::uint32_t u = 0;
    // The unsigned char cast keeps a byte such as 0xFF from sign-extending into the higher bits
    // before the shift.
    for (int b = 0; b < 4; ++b) u |= static_cast<std::uint32_t>(static_cast<unsigned char>(at[b])) << (8 * b);
    return static_cast<std::int32_t>(u);
}

}  // namespace

std::string WindowQueueName(std::int32_t window) { return WindowQueueName(window, ipcNamespacePrefix()); }

std::string WindowQueueName(std::int32_t window, const std::string& namespacePrefix) {
    return "/" + namespacePrefix + kQueuePrefix + std::to_string(window);
}

bool PostToWindow(std::int32_t window, const WindowPost& post) {
    if (window == 0) return false;
    const mqd_t q = ::mq_open(WindowQueueName(window).c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (q == static_cast<mqd_t>(-1)) return false;
    char bytes[kPostSize];
    putWord(bytes, post.message);
    putWord(bytes + 4, post.wParam);
    putWord(bytes + 8, post.lParam);
    const bool sent = ::mq_send(q, bytes, sizeof bytes, 0) == 0;
    ::mq_close(q);
    return sent;
}

bool WindowExists(std::int32_t window) {
    if (window == 0) return false;
    const mqd_t q = ::mq_open(WindowQueueName(window).c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (q == static_cast<mqd_t>(-1)) return false;
    ::mq_close(q);
    return true;
}

WindowPostQueue::WindowPostQueue(std::int32_t window, long capacity) : window_(window), name_(WindowQueueName(window)) {
    mq_attr attr{};
    attr.mq_maxmsg = capacity;
    attr.mq_msgsize = kPostSize;
    ::mq_unlink(name_.c_str());
    const mqd_t q = ::mq_open(name_.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_NONBLOCK | O_CLOEXEC, 0600, &attr);
    if (q == static_cast<mqd_t>(-1)) {
        error_ = errno;
        return;
    }
    queue_ = q;
}

WindowPostQueue::~WindowPostQueue() {
    if (!valid()) return;
    ::mq_close(static_cast<mqd_t>(queue_));
    ::mq_unlink(name_.c_str());
}

std::optional<WindowPost> WindowPostQueue::receive() {
    if (!valid()) return std::nullopt;
    char bytes[kPostSize];
    // An empty queue fails with EAGAIN under O_NONBLOCK; that, and any read of another length,
    // gives no post.
    if (::mq_receive(static_cast<mqd_t>(queue_), bytes, sizeof bytes, nullptr) != static_cast<ssize_t>(kPostSize)) return std::nullopt;
    return WindowPost{getWord(bytes), getWord(bytes + 4), getWord(bytes + 8)};
}

}  // namespace talvane
