// Feeds arbitrary bytes from the SkyScan head's serial line to the link's reply readers,
// through a scripted port that hands them over in chunks the input decides (or fails a
// read), without a device and without waiting. Each reader must keep its text terminated
// inside its buffer, count no more than it asked for, and never read or write past a buffer.
//
// Input: operations (a selector byte and its arguments), each read taking its chunk (a length
// byte, 255 for a failed read, then the bytes) from the input as it goes.

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "log/station_log.h"
#include "platform/clock.h"
#include "platform/serial_port.h"
#include "pointing/skyscan_link.h"
#include "pointing/skyscan_protocol.h"

namespace {

using talvane::fuzz::FuzzInput;
namespace skyscan = talvane::skyscan;

// Caps each input at 48 operations so one run stays short however long the input is.
constexpr int kMaxOperations = 48;
// A chunk length of 255 makes the port fail the read with EIO, so a chunk that is delivered holds
// at most 254 bytes.
constexpr std::uint8_t kFailedRead = 255;

// A serial port driven by the fuzz input: every read takes its chunk from the input, and every
// write is kept in written_ for the send checks.
class ScriptedPort : public talvane::SerialPort {
public:
    explicit ScriptedPort(FuzzInput& in) : in_(in) {}
    int write(const void* data, std::size_t size, std::size_t& written) override {
        written_.append(static_cast<const char*>(data), size);
        written = size;
        return 0;
    }
    // Takes one length byte, then at most size bytes, so a chunk longer than the caller's buffer
    // is cut to it and the rest stays in the input for what follows; for example, chunk 10 into
    // size 4 takes 4 bytes.
    int read(void* buffer, std::size_t size, std::size_t& got) override {
        got = 0;
        const std::uint8_t chunk = in_.byte();
        if (chunk == kFailedRead) return EIO;
        const auto bytes = in_.bytes(std::min<std::size_t>(chunk, size));
        // Skips memcpy for an empty chunk, whose data() may be null.
        if (!bytes.empty()) std::memcpy(buffer, bytes.data(), bytes.size());
        got = bytes.size();
        return 0;
    }
    // Returns and clears the collected writes, so each check sees only its own operation's output.
    std::string takeWritten() { return std::exchange(written_, {}); }

private:
    FuzzInput& in_;
    std::string written_;
};

// Looks for the NUL only within the buffer, so an unterminated text fails the check instead of
// sending strlen past the end.
bool terminatedWithin(const char* text, std::size_t bytes) { return std::memchr(text, '\0', bytes) != nullptr; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The clock and log are static, built once and shared by every run in the process.
    static talvane::ManualClock clock;
    static talvane::StationLog log(clock);
    FuzzInput in(data, size);
    ScriptedPort port(in);
    talvane::SkyScanLink link(log, port);
    talvane::SkyScanLinkSettings settings;
    // Read as a signed byte, so waits from -128 to 127 are tried, negatives included.
    settings.maxWaitImmediate = static_cast<std::int8_t>(in.byte());
    link.setSettings(settings);
    link.setDetail(in.flag());

    for (int n = 0; n < kMaxOperations && !in.empty(); ++n) {
        // The selector is taken modulo 7, so 6 falls to the default case.
        switch (in.byte() % 7) {
            case 0: {
                // Even counts from -256 to 254.
                const int count = static_cast<std::int8_t>(in.byte()) * 2;
                const int extraWait = static_cast<std::int8_t>(in.byte());
                // Holds 0 to 159 bytes pre-filled with 'x', so a missing terminator is seen; an
                // empty buffer tests the zero-size case.
                std::vector<char> buffer(in.byte() % 160, 'x');
                const bool stripCr = in.flag();
                const int got = link.ReadReply(count, extraWait, buffer, stripCr);
                if (buffer.empty()) {
                    FUZZ_CHECK(got == 0);
                    break;
                }
                FUZZ_CHECK(terminatedWithin(buffer.data(), buffer.size()));
                if (got >= 0) {
                    // Room stays for the terminator: with a 10-byte buffer at most 9 characters
                    // are counted, and none when count is negative.
                    FUZZ_CHECK(got <= std::max(count, 0) && static_cast<std::size_t>(got) < buffer.size());
                    // The text may end before got characters but never after.
                    FUZZ_CHECK(std::strlen(buffer.data()) <= static_cast<std::size_t>(got));
                } else {
                    FUZZ_CHECK(buffer[0] == '\0');
                }
                break;
            }
            case 1: (void)link.ReadImmediateInteger(); break;
            case 2: {
                int value = 7;
                const int result = link.ReadIntegerReply(value);
                // A failed integer read must leave 0 in value, not the preset 7.
                FUZZ_CHECK(result == 0 || value == 0);
                break;
            }
            case 3: {
                int value = 7;
                // A failed listen must leave value as it was.
                if (link.ListenForInteger(value) != 0) FUZZ_CHECK(value == 7);
                break;
            }
            case 4: {
                const auto bytes = in.bytes(in.byte());
                // Subtracts 0, 64, 128 or 192, so length can reach zero or below; 50 bytes with
                // selector 2 gives -78.
                const int length = static_cast<int>(bytes.size()) - static_cast<int>(in.byte() % 4) * 64;
                std::string text = "stale";
                const int shown = talvane::PrintableForm(reinterpret_cast<const char*>(bytes.data()), text,
                                                         std::min(length, static_cast<int>(bytes.size())));
                // The count returned is the text's length, and a length of zero or less must
                // replace "stale" with an empty text.
                FUZZ_CHECK(shown == static_cast<int>(text.size()));
                FUZZ_CHECK(length > 0 || text.empty());
                break;
            }
            case 5: {
                const auto bytes = in.bytes(in.byte() % 40);
                const std::string line(bytes.begin(), bytes.end());
                const int result = link.SendLine(line);
                const std::string written = port.takeWritten();
                if (result == 0) {
                    // A sent line ends in CR and is at most kMaxLineChars plus that CR.
                    FUZZ_CHECK(!written.empty() && written.back() == skyscan::kCR);
                    FUZZ_CHECK(written.size() <= skyscan::kMaxLineChars + 1);
                } else {
                    // A refused line writes nothing to the port.
                    FUZZ_CHECK(written.empty());
                }
                break;
            }
            default: {
                const int address = in.byte() % 4;
                const auto bytes = in.bytes(in.byte() % 64);
                (void)link.ByChars(address, std::string(bytes.begin(), bytes.end()));
                // Whatever the address and text, ByChars writes at most kMaxByCharsBytes.
                FUZZ_CHECK(port.takeWritten().size() <= skyscan::kMaxByCharsBytes);
                break;
            }
        }
        // Checked after every operation: the link's own receive text stays terminated within its
        // buffer.
        FUZZ_CHECK(terminatedWithin(link.receiveText(), skyscan::kReceiveBufferBytes + 1));
    }
    return 0;
}
