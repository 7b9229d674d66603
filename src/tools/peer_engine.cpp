/*
 * Carries out the steps Peer::run is given against one CMessageArea. open creates the area or
 * attaches to it, and may make this peer the coordinator with a window queue; each verb then
 * builds, enqueues, takes, checks or prints messages. Steps share state across calls: lastSent_
 * and lastSentTo_ come from the latest send, so a later serial=last or op name resolves against
 * them. lastTaken_ comes from the latest wait, drain or serve-position, and reply, expect and dump
 * work on it. sentOps_ lets a completion reply be decoded by the op it answers. open must run
 * before any step, since every step uses area_.
 */
#include "tools/peer_engine.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <thread>

#include "messaging/message_area_fault_points.h"
#include "messaging/message_text.h"
#include "messaging/operation_table.h"
#include "platform/ipc_names.h"
#include "platform/object_owner.h"
#include "platform/process_id.h"
#include "tools/kill_self.h"
#include "tools/peer_burst.h"
#include "tools/peer_ephemeris.h"

namespace talvane::peer {

using std::chrono::milliseconds;

// Read by take and servePosition, which stop once it is nonzero, and handed to RunBurst so a burst
// can stop on it too.
volatile std::sig_atomic_t g_interrupted = 0;

namespace {

// Kept at file scope because the fault-point hook is a plain function that captures nothing; open
// copies --die-at into it before any step runs.
DiePoint g_dieAt = DiePoint::Never;

// The hook of the area's fault points: dies at the point --die-at named.
void dieAtEnqueueStage(EnqueueStage stage) {
    using Stage = EnqueueStage;
    // A stage the switch does not name keeps Never, which never equals g_dieAt while the hook is
    // installed, because open installs it only for other points.
    DiePoint point = DiePoint::Never;
    switch (stage) {
        case Stage::BeforeLock: point = DiePoint::BeforeLock; break;
        case Stage::SlotHalfWritten: point = DiePoint::MidWrite; break;
        case Stage::LinkedBeforeTail: point = DiePoint::MidLink; break;
        case Stage::QueuedBeforeWake: point = DiePoint::AfterQueue; break;
        case Stage::CompactionCopied: point = DiePoint::CompactCopied; break;
        case Stage::CompactionLinkedBeforeTail: point = DiePoint::CompactLinked; break;
        case Stage::CompactionMoved: point = DiePoint::CompactMoved; break;
        case Stage::CompactedBeforeNextFree: point = DiePoint::CompactBeforeNextFree; break;
    }
    // Only the stage matching the chosen point kills; the process dies right there and leaves the
    // area as that stage left it, for the other peers to cope with.
    if (point == g_dieAt) KillSelf();
}

// Flushes at once, so a script or test reading the output sees each line as its step happens.
void printMessage(const char* what, const CMessage& m, const std::string& more = {}) {
    std::printf("%s %s%s", what, DescribeMessage(m).c_str(), more.c_str());
    std::fflush(stdout);
}

// Maps an expect field name to the header value it checks. expect handles the typed names before
// calling this, so only header names arrive, and any name not matched above returns flag2.
std::int32_t headerField(const CMessage& m, const std::string& name) {
    if (name == "op") return m.op();
    if (name == "from") return m.from();
    if (name == "to") return m.to();
    if (name == "serial") return m.serial();
    if (name == "count") return m.paramCount();
    if (name == "error") return m.error();
    if (name == "extra") return m.extra();
    if (name == "flag1") return m.flag1();
    return m.flag2();
}

}  // namespace

bool Peer::open() {
    // Before attaching: attaching takes the mutex, and may be what recovers it.
    area_.setFaultReporter([](const std::string& text) { std::fprintf(stderr, "talvane-peer: %s\n", text.c_str()); });
    if (options_.create) {
        const int r = area_.Create(options_.size, options_.area);
        // A Create that fails on an area owned by another user gets a message naming the
        // permission problem instead of a bare return code.
        if (r != 0 && foreignOwner(shmFilePath(options_.area))) {
            std::fprintf(stderr, "talvane-peer: %s\n",
                         namedObjectProblem("The message area", options_.area, EACCES, "talvane-peer").c_str());
            return false;
        }
        if (r != 0) {
            std::fprintf(stderr, "talvane-peer: cannot create the area \"%s\" (Create=%d)\n", options_.area.c_str(), r);
            return false;
        }
        // Only the creating path resets the area; an attaching peer leaves it as its coordinator
        // left it.
        area_.Reset();
    } else {
        const int r = area_.Attach(options_.area, options_.self);
        if (r != 0 && foreignOwner(shmFilePath(options_.area))) {
            std::fprintf(stderr, "talvane-peer: %s\n",
                         namedObjectProblem("The message area", options_.area, EACCES, "talvane-peer").c_str());
            return false;
        }
        if (r != 0) {
            std::fprintf(stderr, "talvane-peer: no message area \"%s\" (Attach=%d)\n", options_.area.c_str(), r);
            return false;
        }
    }
    // A missing mutex or event is only reported: open still returns true, so steps that do not
    // need that object can run.
    if (!area_.mutex().valid()) {
        std::fprintf(stderr, "talvane-peer: %s\n",
                     namedObjectProblem("The message area's mutex", CMessageArea::kMutexName, area_.mutex().error(),
                                        "talvane-peer")
                         .c_str());
    }
    // One event per queue, indexed by process id from 0 to kQueueCount-1.
    for (std::int32_t p = 0; p < CMessageArea::kQueueCount; ++p) {
        const NamedEvent& e = area_.event(static_cast<ProcessId>(p));
        if (!e.valid())
            std::fprintf(stderr, "talvane-peer: %s\n",
                         namedObjectProblem("The message area's event", CMessageArea::kEventNames[p], e.error(),
                                            "talvane-peer")
                             .c_str());
    }
    // Waiting is kept out of the hook because no enqueue stage maps to it; take kills the process
    // itself when it starts to wait.
    g_dieAt = options_.dieAt;
    if (g_dieAt != DiePoint::Never && g_dieAt != DiePoint::Waiting) message_area_fault_points::setHook(dieAtEnqueueStage);
    // Only the peer that made the area is its coordinator: a Dirvo peer that merely attaches
    // (to look at the area, say) must not take the window field from the one that runs.
    if (options_.self == toInt(ProcessId::Dirvo) && options_.create) openWindow();
    return true;
}

void Peer::openWindow() {
    // Linux: the queue named after our process id; Windows: a hidden window, whose handle the
    // system picks.
    const std::int32_t wanted = currentProcessId();
    window_ = std::make_unique<WindowPostQueue>(wanted);
    if (!window_->valid()) {
        std::fprintf(stderr, "talvane-peer: no window queue %s (%s); posts are not shown\n",
                     WindowQueueName(wanted).c_str(), std::strerror(window_->error()));
        window_.reset();
        return;
    }
    // Publishes the window's handle in the area. When the queue cannot be made, this is skipped
    // and the area's field keeps whatever it held.
    area_.setCoordinatorWindow(window_->window());
}

void Peer::printPosts() {
    if (!window_) return;
    // Loops until receive yields nothing. Both take and drain call this before each dequeue
    // attempt, so posts appear interleaved with the messages.
    while (const auto post = window_->receive())
        std::printf("post msg=%d wParam=%d (%s) lParam=%d\n", post->message, post->wParam,
                    ProcessName(post->wParam).c_str(), post->lParam);
}

// The window queue is closed first. The area, its mutex and every event name are then unlinked
// whether or not this peer opened them.
void Peer::cleanup() {
    window_.reset();
    NamedSharedMemory::unlink(options_.area);
    NamedMutex::unlink(CMessageArea::kMutexName);
    for (const char* name : CMessageArea::kEventNames) NamedEvent::unlink(name);
}

// Unknown verbs return false. parseStep has already rejected unknown verbs and checked positional
// counts, so args[0] exists here for wake and sleep.
bool Peer::run(const Step& step) {
    if (step.verb == "send") return send(step);
    if (step.verb == "wait") return wait(step);
    if (step.verb == "reply") return reply(step);
    if (step.verb == "expect") return expect(step);
    if (step.verb == "drain") return drain();
    if (step.verb == "dump") return dump();
    if (step.verb == "echo") {
        std::string text;
        // Words are rejoined with single spaces: spacing inside quotes survives, but runs of
        // spaces between words do not.
        for (const std::string& word : step.args) text += (text.empty() ? "" : " ") + word;
        std::printf("%s\n", text.c_str());
        std::fflush(stdout);
        return true;
    }
    if (step.verb == "serve-position") return servePosition(step);
    if (step.verb == "logdir") return logDirectory(step);
    if (step.verb == "status") return status();
    if (step.verb == "burst") return burst(step);
    if (step.verb == "poke") return poke(step);
    if (step.verb == "wake") {
        area_.event(static_cast<ProcessId>(parseProcess(step.args[0]))).set();
        return true;
    }
    if (step.verb == "reset") {
        area_.Reset();
        return true;
    }
    if (step.verb == "sleep") {
        std::this_thread::sleep_for(milliseconds(parseInteger(step.args[0])));
        return true;
    }
    return false;
}

// Typed fields return the setter's result, so a write that does not fit can fail the step; header
// fields return true. Names apply does not handle, such as to and op, are ignored, and parseStep
// forbids those for send and reply.
bool Peer::apply(CMessage& m, const Field& f, bool* fixedSerial) {
    if (f.name == "i32") return m.setInt32At(f.offset, parseInt32(f.value));
    if (f.name == "f64") return m.setDoubleAt(f.offset, parseReal(f.value));
    if (f.name == "f32") return m.setFloatAt(f.offset, static_cast<float>(parseReal(f.value)));
    // The text's terminating zero is written only when it fits in the 160 bytes after the offset.
    // At offset 150 a 12-character value gives min(13, 10) = 10 bytes, cut with no terminator.
    if (f.name == "text") return m.setTextAt(f.offset, f.value, std::min(f.value.size() + 1, 160 - f.offset));
    if (f.name == "count") m.setParamCount(parseInt32(f.value));
    if (f.name == "error") m.setError(parseInt32(f.value));
    if (f.name == "extra") m.setExtra(parseInt32(f.value));
    if (f.name == "flag1") m.setFlag1(static_cast<std::uint8_t>(parseInt32(f.value)));
    if (f.name == "flag2") m.setFlag2(static_cast<std::uint8_t>(parseInt32(f.value)));
    if (f.name == "from") m.setFrom(parseProcess(f.value));
    // Only serial marks the message as an answer rather than a request; send then keeps it out of
    // sentOps_.
    if (f.name == "serial") {
        m.setSerial(serialValue(f.value));
        if (fixedSerial != nullptr) *fixedSerial = true;
    }
    return true;
}

bool Peer::send(const Step& step) {
    CMessage m;
    m.setTo(parseProcess(step.args[0]));
    m.setFrom(options_.self);
    // The op name is looked up preferring the recipient's range, since names repeat across ranges.
    m.setOp(parseOp(step.args[1], {m.to()}));
    bool fixedSerial = false;
    for (const Field& f : step.fields)
        if (!apply(m, f, &fixedSerial)) return false;
    // The flag is false only when a serial field was given. serial() is read only after Enqueue,
    // so lastSent_ gets the serial the message went out with.
    const int r = area_.Enqueue(m, !fixedSerial);
    if (r != 0) {
        std::fprintf(stderr, "talvane-peer: Enqueue=%d (%s)\n", r, step.where.c_str());
        return false;
    }
    lastSent_ = m.serial();
    lastSentTo_ = m.to();
    if (!fixedSerial) sentOps_[m.serial()] = m.op();  // a fixed serial answers, it asks nothing
    printMessage("sent", m, decodeByOperation(m));
    return true;
}

// What the operation table tells about a message: a completion reply (op 2, matched by serial
// to a request this peer sent) with its error's meaning and its fields, or the parameters of
// a request to Talvane by name.
std::string Peer::decodeByOperation(const CMessage& m) const {
    const auto sent = sentOps_.find(m.serial());
    // A completion is decoded only when it comes from Talvane with a serial this peer sent as a
    // request; sentOps_ supplies the op it completes.
    if (m.op() == toInt(kCompletionReplyOp) && m.from() == toInt(ProcessId::Talvane) && sent != sentOps_.end()) {
        const OperationInfo* info = FindOperation(sent->second);
        if (info == nullptr || info->completion.empty()) return {};
        std::string text = "  completion of " + std::string(OpName(info->op)) + ": error=" + std::to_string(m.error());
        for (const ValueName& e : info->completionErrors)
            if (e.value == m.error()) text += " (" + std::string(e.name) + ")";
        // Fields are shown only when the reply counts at least as many parameters as the table
        // lists, so a short reply prints just its error.
        if (!info->completionFields.empty() && m.paramCount() >= static_cast<std::int32_t>(info->completionFields.size()))
            text += " " + DescribeFields(m, info->completionFields);
        return text + "\n";
    }
    const OperationInfo* info = FindOperation(m.op());
    // Other messages are described only when they go to Talvane and their op lists parameters in
    // the table.
    if (m.to() != toInt(ProcessId::Talvane) || info == nullptr || info->params.empty()) return {};
    return "  " + std::string(OpName(m.op())) + ": " + DescribeFields(m, info->params) + "\n";
}

// Takes the first matching message of this peer's queue, waiting on its event up to `timeout`.
bool Peer::take(std::int32_t from, std::int32_t serial, std::int32_t op, milliseconds timeout, CMessage& out) {
    NamedEvent& event = area_.event(static_cast<ProcessId>(options_.self));
    // With --die-at waiting, the process dies asleep on its own event before its first dequeue.
    if (g_dieAt == DiePoint::Waiting) KillSelfAsleepIn(event);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        printPosts();
        // DequeueFrom gets the filters as they are. servePosition passes None, 0 and 0 here to
        // take any message, and wait starts from those same values.
        if (area_.DequeueFrom(options_.self, from, serial, op, out)) return true;
        const auto left = std::chrono::duration_cast<milliseconds>(deadline - std::chrono::steady_clock::now());
        // This is checked after a dequeue attempt, so a zero timeout still takes a message that is
        // already queued; a signal ends the wait the way a timeout does.
        if (left <= milliseconds::zero() || g_interrupted) return false;
        // Short slices: a wake-up meant for a message that does not match is not lost on us.
        event.wait(std::min(left, milliseconds(100)));
    }
}

bool Peer::wait(const Step& step) {
    // With no argument, the --timeout value is used (5000 ms unless the command line changed it).
    const milliseconds timeout(step.args.empty() ? options_.timeoutMs : parseInteger(step.args[0]));
    std::int32_t from = toInt(ProcessId::None);
    std::int32_t serial = 0;
    std::int32_t op = 0;
    for (const Field& f : step.fields) {
        if (f.name == "from") {
            from = parseProcess(f.value);
        } else if (f.name == "serial") {
            serial = serialValue(f.value);
        } else if (f.name == "op") {
            // An op name is looked up preferring the range of the process last sent to, then this
            // peer's own range.
            op = parseOp(f.value, {lastSentTo_, options_.self});
        }
    }
    CMessage m;
    if (!take(from, serial, op, timeout, m)) {
        std::fprintf(stderr, "talvane-peer: nothing arrived within %lld ms (%s)\n",
                     static_cast<long long>(timeout.count()), step.where.c_str());
        return false;
    }
    // Only a successful take replaces lastTaken_; a timeout leaves the earlier message for reply
    // and expect.
    lastTaken_ = m;
    printMessage("received", m, decodeByOperation(m));
    return true;
}

bool Peer::reply(const Step& step) {
    if (!lastTaken_) {
        std::fprintf(stderr, "talvane-peer: nothing to reply to (%s)\n", step.where.c_str());
        return false;
    }
    // The copy keeps the taken message's op, serial and parameters, so its sender can match the
    // reply by serial. Only to, from and error change before the fields apply.
    CMessage m = *lastTaken_;
    m.setTo(lastTaken_->from());
    m.setFrom(options_.self);
    m.setError(0);
    for (const Field& f : step.fields)
        if (!apply(m, f, nullptr)) return false;
    // Passes false, as send does when a serial was given, so the copied serial is the one that
    // goes out.
    const int r = area_.Enqueue(m, false);
    if (r != 0) {
        std::fprintf(stderr, "talvane-peer: Enqueue=%d (%s)\n", r, step.where.c_str());
        return false;
    }
    printMessage("replied", m);
    return true;
}

bool Peer::expect(const Step& step) {
    if (!lastTaken_) {
        std::fprintf(stderr, "talvane-peer: nothing taken to check (%s)\n", step.where.c_str());
        return false;
    }
    const CMessage& m = *lastTaken_;
    bool ok = true;
    for (const Field& f : step.fields) {
        std::string got;
        bool same = false;
        if (f.name == "i32") {
            same = m.int32At(f.offset) == parseInt32(f.value);
            got = std::to_string(m.int32At(f.offset));
        } else if (f.name == "f64" || f.name == "f32") {
            const double v = f.name == "f64" ? m.doubleAt(f.offset) : m.floatAt(f.offset);
            // The tolerance is relative to the value received: for v = 1000 the allowance is
            // 0.001, for v = 0.5 it is 1e-6. An f32 value is widened to double before the
            // comparison.
            same = std::fabs(v - parseReal(f.value)) <= 1e-6 * std::max(1.0, std::fabs(v));
            got = std::to_string(v);
        } else if (f.name == "text") {
            got = m.textAt(f.offset);
            same = got == f.value;
        } else {
            const std::int32_t v = headerField(m, f.name);
            std::int32_t want = 0;
            if (f.name == "op") {
                // A name matches when the op shows under it: names repeat across ranges.
                want = OpShowsAs(v, f.value) ? v : parseOp(f.value, {lastSentTo_});
            } else if (f.name == "from" || f.name == "to") {
                want = parseProcess(f.value);
            } else if (f.name == "serial") {
                // serial=last compares against the serial of the latest send or logdir part.
                want = serialValue(f.value);
            } else {
                want = parseInt32(f.value);
            }
            same = v == want;
            got = std::to_string(v);
        }
        // Each mismatch is reported and checking goes on, so one expect lists every wrong field.
        if (!same) {
            std::fprintf(stderr, "talvane-peer: expected %s=%s, got %s (%s)\n", f.name.c_str(), f.value.c_str(),
                         got.c_str(), step.where.c_str());
            ok = false;
        }
    }
    return ok;
}

// The reply's bytes as they crossed the area, serial aside (it depends on what went before),
// so that two builds can be held to the same bytes.
bool Peer::dump() {
    if (!lastTaken_) {
        std::fprintf(stderr, "talvane-peer: nothing taken to dump\n");
        return false;
    }
    const CMessage& m = *lastTaken_;
    std::string hex;
    // All kParamsSize bytes are written as two hex digits each, whatever the parameter count says.
    for (std::size_t i = 0; i < CMessage::kParamsSize; ++i) {
        char byte[3];
        std::snprintf(byte, sizeof byte, "%02x", m.params()[i]);
        hex += byte;
    }
    // from and to are left out along with the serial.
    std::printf("payload op=%d error=%d count=%d extra=%d flags=%d,%d P=%s\n", m.op(), m.error(), m.paramCount(),
                m.extra(), m.flag1(), m.flag2(), hex.c_str());
    std::fflush(stdout);
    return true;
}

bool Peer::drain() {
    CMessage m;
    printPosts();
    // Takes every queued message in order, and lastTaken_ ends as the last one. An empty queue
    // leaves lastTaken_ as it was and still returns true.
    while (area_.DequeueFirst(options_.self, m)) {
        lastTaken_ = m;
        printMessage("received", m, decodeByOperation(m));
    }
    return true;
}

// Dirvo's answer: the request itself, back to its sender with its serial, giving where the
// body stands at the time asked for (P+4, kept) as azimuth P+16 and zenith angle P+24.
void Peer::answerPosition(CMessage& request) {
    const std::int32_t body = request.int32At(0);
    const std::int32_t time = request.int32At(4);
    // The time is a 32-bit parameter widened to the 64-bit unix time horizontalPosition takes; the
    // site comes from the command line.
    const auto position = horizontalPosition(body, time, options_.siteLatitude, options_.siteLongitude);
    request.setTo(request.from());
    request.setFrom(options_.self);
    // A body code horizontalPosition does not know gives error 1 and two zero angles.
    request.setError(position ? 0 : 1);
    request.setDoubleAt(16, position ? position->azimuth : 0.0);
    request.setDoubleAt(24, position ? position->zenith : 0.0);
    request.setParamCount(4);
    // A failed Enqueue is only reported: the message is still printed, and servePosition still
    // counts it as answered.
    if (const int r = area_.Enqueue(request, false); r != 0)
        std::fprintf(stderr, "talvane-peer: Enqueue=%d (answer to serial %d)\n", r, request.serial());
    printMessage("answered", request);
}

bool Peer::servePosition(const Step& step) {
    const milliseconds duration(step.args.empty() ? options_.timeoutMs : parseInteger(step.args[0]));
    long long wanted = -1;
    // Only count= passes parseStep for this verb, so wanted is that count; if it is given more
    // than once, the last one wins. Without it, wanted stays -1 and the peer serves until the time
    // runs out.
    for (const Field& f : step.fields) wanted = parseInteger(f.value);
    const auto deadline = std::chrono::steady_clock::now() + duration;
    long long answered = 0;
    CMessage m;
    while (wanted < 0 || answered < wanted) {
        const auto left = std::chrono::duration_cast<milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left <= milliseconds::zero() || g_interrupted) break;
        // Any message is taken; those that are not position requests are printed and otherwise
        // dropped.
        if (!take(toInt(ProcessId::None), 0, 0, left, m)) break;
        lastTaken_ = m;
        printMessage("received", m);
        if (m.op() == toInt(MessageOp::DirvoPosition)) {
            answerPosition(m);
            ++answered;
        }
    }
    // Without a count, serving until the time is up is the success.
    return wanted < 0 || answered >= wanted;
}

bool Peer::logDirectory(const Step& step) {
    const std::int32_t to = parseProcess(step.args[0]);
    std::string payload = step.args[1];
    // The payload is the two texts, each followed by a zero byte: "a" and "bc" give 5 bytes.
    payload += '\0';
    payload += step.args[2];
    payload += '\0';
    // Only the selector's low 8 bits are kept, for bits 8 to 15 of each part's first word.
    const auto selector = static_cast<std::uint32_t>(parseInt32(step.args[3])) & 0xFF;
    // 156 is the 160 parameter bytes less the 4-byte header word; parseStep limits CHUNK to
    // 1..156.
    const std::size_t chunk = step.args.size() > 4 ? static_cast<std::size_t>(parseInteger(step.args[4])) : 156;
    const std::int32_t op = parseOp("Log directory change", {to});
    std::uint32_t part = 1;
    for (std::size_t at = 0; at < payload.size(); at += chunk, ++part) {
        const std::size_t n = std::min(chunk, payload.size() - at);
        const bool last = at + n >= payload.size();
        CMessage m;
        m.setTo(to);
        m.setFrom(options_.self);
        m.setOp(op);
        // The header word packs the part number's low 7 bits, bit 7 for the last part, the
        // selector at bits 8-15 and the byte count from bit 16. A 300-byte payload in 156-byte
        // chunks goes as 0x009C0001 then 0x00900082, each OR'd with selector<<8; part numbers past
        // 127 wrap.
        m.setInt32At(0, static_cast<std::int32_t>((part & 0x7F) | (last ? 0x80u : 0u) | selector << 8 |
                                                  static_cast<std::uint32_t>(n) << 16));
        m.setBytesAt(4, payload.data() + at, n);
        // One word for the header plus the bytes rounded up to whole words: 156 bytes make 40, 144
        // bytes make 37.
        m.setParamCount(static_cast<std::int32_t>(1 + (n + 3) / 4));
        // A failed part stops the rest, and the parts already sent stay queued.
        if (const int r = area_.Enqueue(m, true); r != 0) {
            std::fprintf(stderr, "talvane-peer: Enqueue=%d (%s)\n", r, step.where.c_str());
            return false;
        }
        lastSent_ = m.serial();
        std::printf("sent log directory part %u (%zu bytes%s) serial=%d\n", part, n, last ? ", last" : "",
                    m.serial());
    }
    return true;
}

bool Peer::status() {
    std::printf("H: %s\nQ: %s\n", area_.Status('H', 0).c_str(), area_.Status('Q', 0).c_str());
    // One status line per queue, labelled with the process name for its id.
    for (std::int32_t p = 0; p < CMessageArea::kQueueCount; ++p)
        std::printf("S %s:%s\n", ProcessName(p).c_str(), area_.Status('S', p).c_str());
    std::printf("coordinatorWindow=%d\n", area_.coordinatorWindow());
    std::fflush(stdout);
    return true;
}

bool Peer::burst(const Step& step) {
    BurstRequest request;
    request.self = options_.self;
    request.to = parseProcess(step.args[0]);
    request.op = parseOp(step.args[1], {request.to});
    request.count = parseInteger(step.args[2]);
    if (step.args.size() > 3) request.window = parseInteger(step.args[3]);
    // The stall limit reuses the --timeout value.
    request.stall = milliseconds(options_.timeoutMs);
    // A burst to this peer's own id is refused before any message is sent.
    if (request.to == request.self) {
        std::fprintf(stderr, "talvane-peer: a burst to itself (%s)\n", step.where.c_str());
        return false;
    }
    const BurstResult result = RunBurst(area_, request, g_interrupted);
    std::printf("%s\n", result.summary(request).c_str());
    std::fflush(stdout);
    // An empty failure text means success; otherwise the number of answers counted so far is
    // reported.
    if (result.failure.empty()) return true;
    std::fprintf(stderr, "talvane-peer: burst failed after %lld answers: %s (%s)\n", result.answered,
                 result.failure.c_str(), step.where.c_str());
    return false;
}

// A faulty peer: writes into the mapping behind the mutex and the checks.
bool Peer::poke(const Step& step) {
    // A second mapping of the area by name, separate from area_, so the write goes round the mutex
    // and the area's checks.
    NamedSharedMemory raw = NamedSharedMemory::openExisting(options_.area, true);
    const long long offset = parseInteger(step.args[0]);
    // The whole int32 must fit: in a 65536-byte area, offsets 0 to 65532 pass. parseStep has
    // already refused negative offsets.
    if (!raw.valid() || offset > static_cast<long long>(raw.size()) - 4) {
        std::fprintf(stderr, "talvane-peer: poke %lld is outside the area (%s)\n", offset, step.where.c_str());
        return false;
    }
    const std::int32_t value = parseInt32(step.args[1]);
    raw.guard();  // the area may be cut short under us, as under every peer
    std::memcpy(raw.data() + offset, &value, sizeof value);
    // cut reports that the mapping shrank while the write was under way.
    if (raw.cut()) {
        std::fprintf(stderr, "talvane-peer: the area was cut short under poke %lld (%s)\n", offset, step.where.c_str());
        return false;
    }
    return true;
}

}  // namespace talvane::peer
