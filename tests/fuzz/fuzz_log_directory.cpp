// Feeds the log directory change of the other processes with multi-part messages made from
// arbitrary bytes: part headers that lie about numbers, order, the last flag and the data
// count, and name texts with any bytes ('/', "..", control characters). The log is written
// after every change, and the file it writes must be a file directly inside the directory it
// was given. The directory itself is the sender's to choose; here it is kept inside a scratch
// root under /tmp, which the target removes at exit, so that nothing is written elsewhere.
//
// Input: name text, directory below the scratch root, selector, then parts (a mode byte and
// a chunk of the payload each), plus now and then a direct change with raw payload bytes or
// a new log file.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "messaging/log_directory.h"
#include "log/station_log.h"
#include "messaging/message.h"
#include "platform/clock.h"

namespace {

namespace fs = std::filesystem;
using talvane::CMessage;
using talvane::fuzz::FuzzInput;

constexpr int kMaxSteps = 24;

// Named apart from the tests' directories, so that one left by a crashed run is recognised.
const std::string& scratchRoot() {
    static struct Root {
        Root() {
            std::string pattern = (fs::temp_directory_path() / "talvane-fuzz-log-XXXXXX").string();
            FUZZ_CHECK(mkdtemp(pattern.data()) != nullptr);
            path = pattern;
        }
        ~Root() {
            std::error_code ec;
            fs::remove_all(path, ec);
        }
        std::string path;
    } root;
    return root.path;
}

bool inside(const fs::path& root, const std::string& path) {
    if (path.empty() || path.front() != '/') return false;
    const fs::path relative = fs::path(path).lexically_normal().lexically_relative(root);
    return !relative.empty() && *relative.begin() != "..";
}

// After a change: keep the directory inside the scratch root, check that the file lands
// directly in it, and write the log there.
void writeAfterChange(talvane::StationLog& log) {
    talvane::LogFiles files = log.files();
    FUZZ_CHECK(files.nameText.size() <= talvane::LogFiles::kMaxNameText);
    if (!inside(scratchRoot(), files.directory)) {
        log.editFiles([](talvane::LogFiles& f) { f.directory = scratchRoot(); });
        files = log.files();
    }
    FUZZ_CHECK(files.fileName.find('/') == std::string::npos && "the file name leaves the log directory");
    std::error_code ec;
    fs::create_directories(files.directory, ec);
    log.LogLine("after the change");
    log.WriteLog("", true);
    FUZZ_CHECK(inside(scratchRoot(), files.filePath()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static talvane::ManualClock clock;
    const fs::path root(scratchRoot());
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(root, ec)) fs::remove_all(entry.path(), ec);

    talvane::StationLog log(clock);
    log.attachList();
    log.editFiles([&](talvane::LogFiles& f) {
        f.directory = root.string();
        f.fileName = "station.txt";
    });

    FuzzInput in(data, size);
    const auto name = in.bytes(in.byte());
    const auto below = in.bytes(in.byte() % 48);
    std::vector<std::uint8_t> payload(name.begin(), name.end());
    payload.push_back(0);
    const std::string directory = root.string() + "/" + std::string(below.begin(), below.end());
    payload.insert(payload.end(), directory.begin(), directory.end());
    payload.push_back(0);
    const std::uint32_t selector = in.byte();

    std::size_t sent = 0;
    int number = 1;
    for (int step = 0; step < kMaxSteps && !in.empty(); ++step) {
        const std::uint8_t mode = in.byte();
        if ((mode & 0x30) == 0x30) {
            // A change with raw bytes, as a caller that skipped the assembly would make.
            const auto raw = in.bytes(in.byte());
            talvane::ChangeLogDirectory(log, clock, raw, in.byte());
            writeAfterChange(log);
            continue;
        }
        if ((mode & 0x38) == 0x28) {
            talvane::OpenNewLogFile(log, clock);
            writeAfterChange(log);
            clock.advance(std::chrono::seconds(in.byte()));
            continue;
        }
        // The next chunk of the payload, with a header that may lie about it.
        std::size_t chunk = std::min<std::size_t>(in.byte() % (talvane::kLogPartMaxData + 1), payload.size() - sent);
        std::uint32_t count = static_cast<std::uint32_t>(chunk);
        if ((mode & 0x01) != 0) count = in.u16();
        const bool last = (mode & 0x02) != 0 || sent + chunk >= payload.size();
        int partNumber = number;
        if ((mode & 0x04) != 0) partNumber = in.byte() & 0x7F;
        if ((mode & 0x08) != 0) {
            partNumber = 1;
            sent = 0;
            chunk = std::min(chunk, payload.size());
        }
        CMessage message;
        message.setInt32At(0, static_cast<std::int32_t>(static_cast<std::uint32_t>(partNumber) | (last ? 0x80u : 0u) |
                                                        selector << 8 | count << 16));
        // Whatever the header claims, the rest of the parameter area holds input bytes.
        std::uint8_t rest[talvane::kLogPartMaxData] = {};
        in.fill(rest, (mode & 0x40) != 0 ? sizeof rest : 0);
        message.setBytesAt(4, rest, sizeof rest);
        message.setBytesAt(4, payload.data() + sent, chunk);
        sent += chunk;
        number = partNumber + 1;

        if (talvane::ReceiveLogDirectoryPart(log, clock, message)) {
            writeAfterChange(log);
            sent = 0;
            number = 1;
        }
        FUZZ_CHECK(log.files().assembledCount <= talvane::kLogAssemblySize);
    }
    return 0;
}
