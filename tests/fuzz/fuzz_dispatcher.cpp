// Feeds the window's WM_USER path with arbitrary message images, as any peer may queue them,
// on a whole station started from an example control file against the simulated station:
// the dispatcher, the mechanisms, shutters and relays, the pulse-driven head, the state
// report and the board. Time runs on the manual clock of the headless window thread, so
// moves and pulses end within an input. Everything Talvane queues in answer must be sound:
// from Talvane, in the queue of the process it names, with a serial the area has given out,
// and an Identify reply with its full payload.
//
// Directory changes (op 58) are left to fuzz_log_directory: here they would steer the log
// anywhere on the machine; they are turned into NoOps.
//
// Input: the message count - 1, then per message a mode byte (bits 0-4 the op: 34 + n, 25 the
// ephemeris answer; bit 5 the image's sender written into the slot; bits 6 and 7 both set the
// image's own op) and the 200-byte image; then how far the clock moves (ms, u16).

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/station_backends.h"
#include "app/talvane_dlg.h"
#include "app/window_view.h"
#include "fuzz/fuzz_input.h"
#include "log/station_log.h"
#include "messaging/message.h"
#include "messaging/message_area.h"
#include "platform/clock.h"
#include "platform/headless_window_thread.h"
#include "platform/operator_prompt.h"
#include "platform/precise_timer.h"
#include "platform/shared_memory.h"
#include "support/ipc_namespace.h"

namespace {

namespace fs = std::filesystem;
using talvane::CMessage;
using talvane::CMessageArea;
using talvane::MessageOp;
using talvane::ProcessId;
using talvane::fuzz::FuzzInput;

// The station of examples/ that is started: TALVANE_FUZZ_STATION names another one (the
// three-position filter changer, say); the default has the colour wheel and the pulse head.
constexpr const char* kDefaultStation = "nordal-halden-wheel";
constexpr const char* kControlFile = "TalvaneControlFile.txt";
constexpr int kMaxMessages = 6;
constexpr std::int32_t kAreaSize = 16384;
constexpr std::int32_t kFirstSerial = CMessageArea::kResetSerial;

std::int32_t rawWord(const std::uint8_t* base, std::size_t at) {
    std::int32_t v = 0;
    std::memcpy(&v, base + at, 4);
    return v;
}

fs::path& stationDirectory() {
    static fs::path path;
    return path;
}

// The station, started once per process: its state (a move under way, a shutter open)
// carries over from one input to the next, as it does between requests.
struct Station {
    Station()
        : clock(std::chrono::system_clock::time_point{std::chrono::seconds{1418031005}}),
          window(clock),
          log(clock),
          backends({}, clock),
          preciseTimer(clock) {
        std::string pattern = (fs::temp_directory_path() / "talvane-fuzz-station-XXXXXX").string();
        FUZZ_CHECK(mkdtemp(pattern.data()) != nullptr);
        directory = pattern;
        stationDirectory() = directory;
        std::atexit([] {
            std::error_code ec;
            fs::remove_all(stationDirectory(), ec);
        });
        const char* chosen = std::getenv("TALVANE_FUZZ_STATION");
        const std::string example = chosen != nullptr && *chosen != '\0' ? chosen : kDefaultStation;
        FUZZ_CHECK(example.find('/') == std::string::npos);
        fs::copy_file(std::string(TALVANE_SOURCE_DIR) + "/examples/" + example + "/" + kControlFile,
                      directory / kControlFile);

        talvane::NamedSharedMemory::unlink(CMessageArea::kAreaName);
        FUZZ_CHECK(area.Create(kAreaSize, CMessageArea::kAreaName) == 0);
        area.Reset();
        raw = talvane::NamedSharedMemory::openExisting(CMessageArea::kAreaName, true);
        FUZZ_CHECK(raw.valid());

        log.editFiles([&](talvane::LogFiles& f) { f.directory = directory.string(); });
        dlg = std::make_unique<talvane::CTalvaneDlg>(
            talvane::DlgServices{window, view, prompt, log, area, backends, preciseTimer, 0});
        // The control file is looked for in the working directory.
        const fs::path previous = fs::current_path();
        fs::current_path(directory);
        FUZZ_CHECK(dlg->OnInitDialog());
        fs::current_path(previous);
        FUZZ_CHECK(!window.quitRequested());
        identifyParams = 9 + static_cast<std::int32_t>(dlg->station().dispatcher().settings().shutterNames.size()) +
                         static_cast<std::int32_t>(dlg->station().dispatcher().settings().relayNames.size());
    }
    // Moves the clock in steps, the precise timer's events at their time.
    void advance(std::chrono::milliseconds total) {
        constexpr std::chrono::milliseconds kStep{50};
        for (auto left = total; left > std::chrono::milliseconds{0}; left -= kStep) {
            window.advance(std::min(left, kStep));
            preciseTimer.fireDue();
        }
        window.processPending();
    }

    // Log files that LogOpen made, and the growing log, go after every input.
    void tidy() {
        log.editFiles([](talvane::LogFiles& f) { f.fileName.clear(); });
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(directory, ec))
            if (entry.path().filename() != kControlFile) fs::remove_all(entry.path(), ec);
        prompt.boxes.clear();
    }

    fs::path directory;
    talvane::ManualClock clock;
    talvane::HeadlessWindowThread window;
    talvane::HeadlessView view;
    talvane::RecordingPrompt prompt;
    talvane::StationLog log;
    CMessageArea area;
    talvane::NamedSharedMemory raw;
    talvane::SimulatedBackends backends;
    talvane::ManualPreciseTimer preciseTimer;
    std::unique_ptr<talvane::CTalvaneDlg> dlg;
    std::int32_t identifyParams = 0;
};

Station& station() {
    // Never destroyed before exit: the listener thread may still be handing a wake-up over.
    static Station* s = new Station;
    return *s;
}

// Ops worth most: Talvane's own (34 to 58) and the ephemeris answer (1).
std::int32_t opFor(std::uint8_t mode, const CMessage& image) {
    if ((mode & 0xC0) == 0xC0) return image.op();
    const std::int32_t op = (mode & 0x1F) % 26;
    return op == 25 ? talvane::toInt(MessageOp::DirvoPosition) : talvane::toInt(MessageOp::NoOp) + op;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    talvane::test::usePrivateIpcNamespace("tvfuzz");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Station& s = station();
    FuzzInput in(data, size);
    std::uint8_t* const base = s.raw.data();

    // The queues were emptied after the last input; serials go on rising, since a move may
    // still answer a request of an earlier input.
    std::vector<std::int32_t> identifySerials;
    const int messages = in.byte() % kMaxMessages + 1;
    for (int i = 0; i < messages && !in.empty(); ++i) {
        const std::uint8_t mode = in.byte();
        CMessage m;
        CMessage::Image image{};
        in.fill(image.data(), image.size());
        m.loadImage(image.data());
        std::int32_t op = opFor(mode, m);
        if (op == talvane::toInt(MessageOp::LogDirectoryChange)) op = talvane::toInt(MessageOp::NoOp);
        m.setOp(op);
        m.setTo(ProcessId::Talvane);
        // Queued from a peer (Enqueue takes no other), the image's sender patched in below.
        const std::int32_t sender = m.from();
        const std::int32_t peer = static_cast<std::int32_t>(static_cast<std::uint32_t>(sender) % 5);
        m.setFrom(peer == talvane::toInt(ProcessId::Talvane) ? talvane::toInt(ProcessId::Dirvo) : peer);
        if (s.area.Enqueue(m, true) != 0) break;
        if ((mode & 0x20) != 0 && (mode & 0xC0) != 0xC0) {
            // A peer may write any sender into its slot: the tail slot is the one just queued.
            const std::int32_t tail = rawWord(base, CMessageArea::tailOffset(2));
            std::memcpy(base + CMessageArea::kHeaderSize + tail + 4 + 12, &sender, 4);
        }
        if (op == talvane::toInt(MessageOp::Identify)) identifySerials.push_back(m.serial());
    }

    s.window.post(talvane::WM_USER, 0, 0);
    s.window.processPending();
    s.advance(std::chrono::milliseconds(in.u16() % 30000));

    const std::int32_t nextSerial = rawWord(base, CMessageArea::kNextSerialOffset);
    CMessage reply;
    for (std::int32_t queue = 0; queue < CMessageArea::kQueueCount; ++queue) {
        while (s.area.DequeueFirst(queue, reply)) {
            FUZZ_CHECK(reply.to() == queue);
            FUZZ_CHECK(reply.from() == talvane::toInt(ProcessId::Talvane));
            FUZZ_CHECK(reply.serial() >= kFirstSerial && reply.serial() < nextSerial);
            if (reply.op() == talvane::toInt(MessageOp::Identify) &&
                std::find(identifySerials.begin(), identifySerials.end(), reply.serial()) != identifySerials.end()) {
                FUZZ_CHECK(reply.paramCount() == s.identifyParams);
                FUZZ_CHECK(reply.error() == 0);
            }
        }
    }
    s.tidy();
    return 0;
}
