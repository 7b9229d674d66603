/*
 * Packs the 60-byte axis record as fifteen little-endian longwords and moves longwords between
 * host and motor one at a time: j= then GOSUB10 and a reply to read, or j=, k= and GOSUB11 to
 * write. When the link answers j= with the never-opened result, each transfer uses localAxisArray
 * instead and prompts the operator.
 */
#include "pointing/axis_data.h"

#include <cstring>

#include "suite/version.h"
#include "platform/operator_prompt.h"
#include "pointing/skyscan_link.h"

namespace talvane {

namespace {

constexpr int kNeverOpened = 6;  // the link's result for a port that was never opened
constexpr const char* kNotAvailableBox = "Skyscan not available.\n\nUsing local array for testing.";
constexpr const char* kNotAvailableLine = "Skyscan not available. Using local array for testing.";

// The location command ends with a space as separator: j=7 gives "j=7 ".
std::string jCommand(int j) { return "j=" + std::to_string(j) + " "; }

// The local array stands in only for the two motors and its 20 entries per row; `last` is
// the highest position a request reaches.
bool localFits(int m, int last) { return (m == 1 || m == 2) && last < kLocalAxisLongwords; }

LocalAxisRows startRows() {
    LocalAxisRows rows{};
    for (int i = 0; i < kLocalAxisLongwords; ++i) {
        rows[0][i] = -i;
        rows[1][i] = 20 + i;
    }
    return rows;
}

}  // namespace

LocalAxisRows localAxisArray = startRows();

void resetLocalAxisArray() { localAxisArray = startRows(); }

// Bitwise reflected CRC: XOR each byte into the low end, then shift right eight times, XORing
// 0x8408 whenever a 1 bit falls out. A single byte 0x80 shifts down to 0x01 in seven steps and
// becomes 0x8408 on the eighth; no bytes give 0.
std::uint32_t AxisDataCrc(const std::uint8_t* bytes, std::size_t length) {
    std::uint16_t crc = 0;
    for (std::size_t n = 0; n < length; ++n) {
        crc ^= bytes[n];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1U) != 0 ? static_cast<std::uint16_t>((crc >> 1) ^ 0x8408U) : static_cast<std::uint16_t>(crc >> 1);
    }
    return crc;
}

// Little-endian: bytes 01 02 00 00 at `at` give 0x0201, 513. at + 3 must lie within the 60 bytes.
std::int32_t AxisDataRecord::get32(std::size_t at) const {
    std::uint32_t v = 0;
    for (std::size_t b = 0; b < 4; ++b) v |= std::uint32_t{bytes[at + b]} << (8 * b);
    return static_cast<std::int32_t>(v);
}

void AxisDataRecord::put32(std::size_t at, std::int32_t value) {
    const auto v = static_cast<std::uint32_t>(value);
    for (std::size_t b = 0; b < 4; ++b) bytes[at + b] = static_cast<std::uint8_t>(v >> (8 * b));
}

// Longword i lands in bytes 4i to 4i+3, so longword 1 is the version and longword 14 the checksum.
AxisDataRecord AxisDataRecord::fromLongwords(std::span<const std::int32_t, kAxisDataLongwords> words) {
    AxisDataRecord r;
    for (int i = 0; i < kAxisDataLongwords; ++i) r.put32(4 * static_cast<std::size_t>(i), words[i]);
    return r;
}

std::array<std::int32_t, kAxisDataLongwords> AxisDataRecord::longwords() const {
    std::array<std::int32_t, kAxisDataLongwords> words{};
    for (int i = 0; i < kAxisDataLongwords; ++i) words[i] = get32(4 * static_cast<std::size_t>(i));
    return words;
}

// Four bytes are compared, so the tag's terminating NUL must be present too.
bool AxisDataRecord::hasTag() const { return std::memcmp(bytes.data(), "KTW", 4) == 0; }

void AxisDataRecord::setTag() { std::memcpy(bytes.data(), "KTW", 4); }

// The comment fills bytes 24 to 55, just before the checksum at 56; strnlen stops at 32 when no
// NUL is found.
std::string AxisDataRecord::comment() const {
    const char* text = reinterpret_cast<const char*>(bytes.data() + 24);
    return std::string(text, strnlen(text, kAxisCommentBytes));
}

// Clearing all 32 bytes first pads a shorter comment with NULs, so no old text survives past it.
bool AxisDataRecord::setComment(const std::string& text) {
    if (text.size() > kAxisCommentBytes) return false;
    std::memset(bytes.data() + 24, 0, kAxisCommentBytes);
    std::memcpy(bytes.data() + 24, text.data(), text.size());
    return true;
}

int EEPROM_read(SkyScanLink& link, OperatorPrompt& prompt, int m, int loc, int n, std::span<std::int32_t> values) {
    link.SkyScanLog("EEPROM_read: motorAddr=%d loc=%d  nLongwords=%d", m, loc, n);
    if (n < 0 || static_cast<std::size_t>(n) > values.size()) return kAxisDataBadRequest;
    int firstMissing = 0;
    for (int i = 0; i < n; ++i) {
        const int j = loc + i;
        // A failed command ends the transfer at once, and the later entries of values keep what
        // they held.
        int r = link.ByChars(m, jCommand(j));
        if (r == kNeverOpened) {
            // Refused before anything is touched: the port state cannot change mid-transfer.
            if (!localFits(m, n - 1)) return kAxisDataBadRequest;
            if (i == 0) {
                prompt.show(kNotAvailableBox, ProgramName(), PromptIcon::Information);
                link.SkyScanLog("%s", kNotAvailableLine);
            }
            // Indexed by i, not j: a request from location 5 still reads the row from entry 0.
            values[i] = localAxisArray[m - 1][i];
            link.SkyScanLog("A %3d %5d %12d", i, j, values[i]);
            continue;
        }
        if (r != 0) return r;
        r = link.ByChars(m, "GOSUB10 ");
        if (r != 0) return r;
        int value = 0;
        r = link.ListenForInteger(value);
        values[i] = r == 0 ? value : -1;
        // Keep going so the caller sees as much of the record as arrived, but do not call
        // a transfer with a missing longword a success.
        if (r != 0 && firstMissing == 0) firstMissing = r;
        link.SkyScanLog("%3d %5d %12d", i, j, values[i]);
    }
    return firstMissing;
}

int EEPROM_write(SkyScanLink& link, OperatorPrompt& prompt, int m, int loc, int n,
                 std::span<const std::int32_t> values) {
    link.SkyScanLog("EEPROM_write: motorAddr=%d loc=%d  nLongwords=%d", m, loc, n);
    if (n < 0 || static_cast<std::size_t>(n) > values.size()) return kAxisDataBadRequest;
    for (int i = 0; i < n; ++i) {
        const int j = loc + i;
        link.SkyScanLog("%3d %5d %12d", i, j, values[i]);
        int r = link.ByChars(m, jCommand(j));
        if (r == kNeverOpened) {
            if (!localFits(m, n - 1)) return kAxisDataBadRequest;
            if (i == 0) prompt.show(kNotAvailableBox, ProgramName(), PromptIcon::Error);
            link.SkyScanLog("%s", kNotAvailableLine);
            localAxisArray[m - 1][i] = values[i];
            continue;
        }
        if (r != 0) return r;
        // The value goes first as k=, then GOSUB11 stores it at location j; a failure stops the
        // write with the earlier longwords already written.
        r = link.ByChars(m, "k=" + std::to_string(values[i]) + " ");
        if (r != 0) return r;
        r = link.ByChars(m, "GOSUB11 ");
        if (r != 0) return r;
    }
    return 0;
}

int readAxisData(SkyScanLink& link, OperatorPrompt& prompt, int m, AxisDataRecord& record) {
    // Longwords that are not reached keep what the record held before.
    auto words = record.longwords();
    const int r = EEPROM_read(link, prompt, m, 0, kAxisDataLongwords, words);
    record = AxisDataRecord::fromLongwords(words);
    return r;
}

// The longwords are written as the record holds them; nothing here seals the checksum.
int writeAxisData(SkyScanLink& link, OperatorPrompt& prompt, int m, const AxisDataRecord& record) {
    const auto words = record.longwords();
    return EEPROM_write(link, prompt, m, 0, kAxisDataLongwords, words);
}

}  // namespace talvane
