#pragma once
// The axis identity record each SmartMotor keeps in EEPROM longwords 0-14, its checksum, and
// the two transfers that move longwords between the host and a motor (the motor program's
// subroutines 10 and 11, with j the location and k the value). When the port was never
// opened the transfers use localAxisArray instead, so the editor can be tried without a head.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace talvane {

class OperatorPrompt;
class SkyScanLink;

// CRC-16/KERMIT (reflected 0x1021, initial 0, no final XOR), in the low 16 bits.
std::uint32_t AxisDataCrc(const std::uint8_t* bytes, std::size_t length);

constexpr int kAxisDataLongwords = 15;
constexpr std::size_t kAxisDataBytes = 60;
constexpr std::size_t kAxisDataCrcBytes = 56;  // everything before the checksum
constexpr std::size_t kAxisCommentBytes = 32;

// The 60 raw bytes as they sit in EEPROM. Kept as bytes, not fields, because a record read
// from a motor may be anything; the accessors interpret it.
struct AxisDataRecord {
    std::array<std::uint8_t, kAxisDataBytes> bytes{};

    static AxisDataRecord fromLongwords(std::span<const std::int32_t, kAxisDataLongwords> words);
    std::array<std::int32_t, kAxisDataLongwords> longwords() const;

    bool hasTag() const;  // "KTW" and NUL
    void setTag();
    std::int32_t version() const { return get32(4); }
    void setVersion(std::int32_t v) { put32(4, v); }
    std::uint8_t motorAddress() const { return bytes[8]; }
    void setMotorAddress(std::uint8_t v) { bytes[8] = v; }
    std::uint8_t axis() const { return bytes[9]; }  // 1 azimuth, 2 zenith
    void setAxis(std::uint8_t v) { bytes[9] = v; }
    std::uint8_t model() const { return bytes[10]; }  // 1 belt, 2 gear
    void setModel(std::uint8_t v) { bytes[10] = v; }
    std::uint8_t spare() const { return bytes[11]; }
    void setSpare(std::uint8_t v) { bytes[11] = v; }
    std::int32_t installDate() const { return get32(12); }  // yyyymmdd
    void setInstallDate(std::int32_t v) { put32(12, v); }
    std::int32_t lastModifiedDate() const { return get32(16); }
    void setLastModifiedDate(std::int32_t v) { put32(16, v); }
    std::uint32_t serialNumber() const { return static_cast<std::uint32_t>(get32(20)); }
    void setSerialNumber(std::uint32_t v) { put32(20, static_cast<std::int32_t>(v)); }
    // Up to the first NUL, at most 32 characters (a full comment has no terminator).
    std::string comment() const;
    // False (record unchanged) when the text is longer than 32 characters.
    bool setComment(const std::string& text);
    std::int32_t storedChecksum() const { return get32(56); }
    std::uint32_t computedChecksum() const { return AxisDataCrc(bytes.data(), kAxisDataCrcBytes); }
    void sealChecksum() { put32(56, static_cast<std::int32_t>(computedChecksum())); }
    bool valid() const { return hasTag() && storedChecksum() == static_cast<std::int32_t>(computedChecksum()); }

    std::int32_t get32(std::size_t at) const;
    void put32(std::size_t at, std::int32_t v);
};

// Stand-in EEPROM while no head is in use: row 0 for motor address 1, row 1 for address 2,
// indexed by a longword's position within a request (not its location). Lives for the
// process, so what the editor wrote is shown again when it reopens.
constexpr int kLocalAxisLongwords = 20;
using LocalAxisRows = std::array<std::array<std::int32_t, kLocalAxisLongwords>, 2>;
extern LocalAxisRows localAxisArray;
// The start-up contents: 0, -1, ..., -19 and 20, 21, ..., 39.
void resetLocalAxisArray();

// Result for a request the transfers cannot serve: fewer `values` than longwords asked for,
// or, on the local array, a motor address other than 1 or 2 or more than 20 longwords.
constexpr int kAxisDataBadRequest = -2;

// Reads n longwords from location loc of motor m into values[0..n-1]. A longword whose value
// does not arrive reads as -1; the rest are still read, and the first such failure is
// returned. Otherwise 0, or the link code that ended the transfer.
int EEPROM_read(SkyScanLink& link, OperatorPrompt& prompt, int m, int loc, int n, std::span<std::int32_t> values);
// Writes values[0..n-1] to locations loc.. of motor m: 0, or the link code that ended it.
int EEPROM_write(SkyScanLink& link, OperatorPrompt& prompt, int m, int loc, int n,
                 std::span<const std::int32_t> values);

// Whole-record convenience over locations 0-14.
int readAxisData(SkyScanLink& link, OperatorPrompt& prompt, int m, AxisDataRecord& record);
int writeAxisData(SkyScanLink& link, OperatorPrompt& prompt, int m, const AxisDataRecord& record);

}  // namespace talvane
