#include "gui/qt_window_thread.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <QTimer>

#include <algorithm>

#include "platform/clock.h"

namespace talvane {

namespace {

// Windows raises shorter periods to 10 ms and caps longer ones at 0x7FFFFFFF ms.
constexpr std::uint32_t kMinTimerPeriodMs = 10;
constexpr std::uint32_t kMaxTimerPeriodMs = 0x7FFFFFFF;

// Window-less timer ids are handed out from here upwards, skipping 0 and ids in use.
constexpr std::uint32_t kFirstWindowlessId = 0x7FFF;

}  // namespace

QtWindowThread::QtWindowThread()
    : receiver_(std::make_unique<QObject>()),
      nextWindowlessId_(kFirstWindowlessId),
      sends_([this] { return isWindowThread(); },
             [this](SyncHandOff::CallPtr call) {
                 QMetaObject::invokeMethod(
                     receiver_.get(), [call = std::move(call)] { call->run(); }, Qt::QueuedConnection);
                 return true;
             }) {
    if (const QCoreApplication* app = QCoreApplication::instance(); app && receiver_->thread() != app->thread())
        receiver_->moveToThread(app->thread());
}

QtWindowThread::~QtWindowThread() {
    // Released senders still reach receiver_ on their way out.
    sends_.close();
    // Queued calls that never ran are discarded with their context.
    timers_.clear();
    receiver_.reset();
}

void QtWindowThread::setMessageHandler(MessageHandler handler) {
    auto h = std::make_shared<const MessageHandler>(std::move(handler));
    std::lock_guard lock(mutex_);
    handler_ = std::move(h);
}

void QtWindowThread::dispatch(unsigned msg, std::intptr_t wParam, std::intptr_t lParam) {
    std::shared_ptr<const MessageHandler> h;
    {
        std::lock_guard lock(mutex_);
        h = handler_;
    }
    if (h && *h) (*h)(msg, wParam, lParam);
}

void QtWindowThread::post(unsigned msg, std::intptr_t wParam, std::intptr_t lParam) {
    QMetaObject::invokeMethod(
        receiver_.get(), [this, msg, wParam, lParam] { dispatch(msg, wParam, lParam); }, Qt::QueuedConnection);
}

// Not a BlockingQueuedConnection: the sender must be let go when the loop quits (see
// SyncHandOff), or the window thread could wait at shut-down for a thread that waits for it.
void QtWindowThread::send(unsigned msg, std::intptr_t wParam, std::intptr_t lParam) {
    sends_.send([this, msg, wParam, lParam] { dispatch(msg, wParam, lParam); });
}

void QtWindowThread::invoke(std::function<void()> fn) {
    QMetaObject::invokeMethod(receiver_.get(), std::move(fn), Qt::QueuedConnection);
}

void QtWindowThread::setTimer(std::uint32_t id, std::uint32_t periodMs, TimerProc proc) {
    startTimer({false, id}, periodMs, std::move(proc));
}

void QtWindowThread::killTimer(std::uint32_t id) {
    stopTimer({false, id});
}

std::uint32_t QtWindowThread::setWindowlessTimer(std::uint32_t periodMs, TimerProc proc) {
    std::uint32_t id = 0;
    {
        std::lock_guard lock(mutex_);
        for (std::uint64_t tries = 0; tries <= 0xFFFFFFFFull; ++tries) {
            const std::uint32_t candidate = nextWindowlessId_++;
            if (candidate != 0 && windowlessIds_.insert(candidate).second) {
                id = candidate;
                break;
            }
        }
    }
    if (id != 0) startTimer({true, id}, periodMs, std::move(proc));
    return id;
}

void QtWindowThread::killWindowlessTimer(std::uint32_t id) {
    stopTimer({true, id});
}

// QTimers belong to the GUI thread; a call from elsewhere is carried there.
void QtWindowThread::startTimer(TimerKey key, std::uint32_t periodMs, TimerProc proc) {
    if (!isWindowThread()) {
        invoke([this, key, periodMs, proc = std::move(proc)]() mutable { startTimer(key, periodMs, std::move(proc)); });
        return;
    }
    Timer& entry = timers_[key];
    if (!entry.timer) {
        entry.timer = new QTimer(receiver_.get());
        QObject::connect(entry.timer, &QTimer::timeout, receiver_.get(), [this, key] { fire(key); });
    }
    entry.proc = std::make_shared<const TimerProc>(std::move(proc));
    // start() restarts a running timer, so a replaced one begins a full period from now.
    entry.timer->start(static_cast<int>(std::clamp(periodMs, kMinTimerPeriodMs, kMaxTimerPeriodMs)));
}

void QtWindowThread::stopTimer(TimerKey key) {
    if (!isWindowThread()) {
        invoke([this, key] { stopTimer(key); });
        return;
    }
    if (const auto it = timers_.find(key); it != timers_.end()) {
        it->second.timer->stop();
        // Later, not now: the proc being run may be this timer's own.
        it->second.timer->deleteLater();
        timers_.erase(it);
    }
    if (key.first) {
        std::lock_guard lock(mutex_);
        windowlessIds_.erase(key.second);
    }
}

void QtWindowThread::fire(TimerKey key) {
    if (quitRequested()) return;
    const auto it = timers_.find(key);
    if (it == timers_.end()) return;
    const std::shared_ptr<const TimerProc> proc = it->second.proc;
    if (proc && *proc) (*proc)(key.second);
}

void QtWindowThread::sleepFor(std::chrono::milliseconds d) {
    if (d.count() > 0) QThread::msleep(static_cast<unsigned long>(d.count()));
}

bool QtWindowThread::isWindowThread() const {
    return QThread::currentThread() == receiver_->thread();
}

void QtWindowThread::quit(int result) {
    {
        std::lock_guard lock(mutex_);
        if (!quit_) result_ = result;
        quit_ = true;
    }
    sends_.release();
    // A loop not yet started sees the flag in run(); one that runs is told through its
    // own thread, so that a quit from any thread reaches it.
    if (isWindowThread()) {
        if (loop_) loop_->exit(result);
    } else {
        invoke([this] {
            if (loop_) loop_->exit(quitResult());
        });
    }
}

const Clock& QtWindowThread::clock() const {
    return systemClock();
}

int QtWindowThread::run() {
    if (!quitRequested()) {
        QEventLoop loop;
        loop_ = &loop;
        loop.exec();
        loop_ = nullptr;
    }
    for (auto& [key, entry] : timers_) entry.timer->stop();
    return quitResult();
}

bool QtWindowThread::quitRequested() const {
    std::lock_guard lock(mutex_);
    return quit_;
}

int QtWindowThread::quitResult() const {
    std::lock_guard lock(mutex_);
    return result_;
}

int QtWindowThread::timerCount() const {
    return static_cast<int>(timers_.size());
}

}  // namespace talvane
