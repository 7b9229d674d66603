/*
 * Gives processes and operations their display names, turns this module's build date and time into
 * text and into a packed 32-bit stamp, and implements CMessage, a fixed-size byte image read and
 * written as a little-endian wire format. The stamp is made once: BuildTimeText rearranges the
 * compiler's date and time macros into a weekday-first text, and BuildStampFrom parses that text
 * back. CMessage's typed accessors take offsets into the parameter area and check them with fits.
 * Out of range, reads return zero or an empty string and writes return false, without touching the
 * image.
 */
#include "messaging/message.h"

#include <bit>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "suite/suite_names.h"

namespace talvane {

namespace {

constexpr auto kProcessNames = suite::kProcessNames;

// Display names by operation number; several repeat, so code compares numbers, never names.
constexpr const char* kOpNames[] = {
    // Dirvo
    "NoOp", "Position",
    // Imvex
    "NoOp", "Identify", "Init", "AcqStart", "ShutDown", "AcqAbort", "AcqSaveToFile", "AcqCopyData",
    "GetAcqTimings", "GetDetSize", "GetFilterMode", "GetKExpTime", "GetKShiftSpeeds", "GetVersHW", "GetVersSW",
    "GetSpeedsH", "GetSpeedsV", "GetStatus", "Filter", "CoolerOn", "CoolerOff", "SetCoolerMode", "SetFanMode",
    "GetTemp", "SetTemp", "GetTempRange", "GetAuxPort", "SetAuxPort", "Log close", "Log open", "Test",
    "Log directory change",
    // Talvane
    "NoOp", "Identify", "Filter", "PointingHead", "Scene", "Shutter", "Relay", "Extender", "SetupCooler",
    "SetupLaser", "SetupPHDome", "SetupCamera", "SetupFPI", "SetupOther", "ShutdownCooler", "ShutdownLaser",
    "ShutdownPHDome", "ShutdownCamera", "ShutdownOther", "State", "DigitalIn", "DigitalOut", "Log close",
    "Log open", "Log directory change",
    // Sifra
    "NoOp", "Identify", "Display", "MaxMin", "Sifra", "LogClose", "LogOpen", "LogDirChg",
    // Parlo
    "NoOp", "Identify", "Init", "SendFile", "FetchFile", "CompressFile", "UncompressFile", "MoveFile",
    "CopyFile", "DeleteFile", "LogOpen", "LogClose", "LogDirChg", "Email_SetServer", "Email_Send",
};
// OpName indexes this table by operation number, so adding an operation without adding its name
// here fails to compile.
static_assert(sizeof kOpNames / sizeof kOpNames[0] == kLastMessageOp + 1);

// __DATE__ and __TIME__ of this file: the build time of the messaging module.
constexpr const char* kBuildDate = __DATE__;  // "Mmm dd yyyy", day padded with a blank
constexpr const char* kBuildTime = __TIME__;  // "hh:mm:ss"

// Each month takes three letters, so a match's offset divided by 3 is the month index: "Mar" sits
// at offset 6, giving index 2.
constexpr const char* kMonths = "JanFebMarAprMayJunJulAugSepOctNovDec";

// Day of the week (0 = Sunday) of a Gregorian date, month 1-12.
int dayOfWeek(int year, int month, int day) {
    static constexpr int offsets[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
    // January and February are counted as months of the year before, so that a leap day falls at
    // the end of the counted year.
    if (month < 3) year -= 1;
    return (year + year / 4 - year / 100 + year / 400 + offsets[(month - 1) % 12] + day) % 7;
}

// Local time value of day/month(0-based)/year at 02:00:00, daylight saving left to mktime.
std::time_t normalise(int year, int month0, int day, int* weekday = nullptr) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month0;
    t.tm_mday = day;
    t.tm_hour = 2;
    t.tm_isdst = -1;
    // With tm_isdst at -1, mktime settles daylight saving itself and fills in tm_wday, which is
    // then read back as the weekday.
    const std::time_t value = std::mktime(&t);
    if (weekday != nullptr) *weekday = t.tm_wday;
    return value;
}

// Day of the month of the first Sunday on or after the 1st, given the 1st's weekday.
int firstSunday(int weekdayOfFirst) { return 1 + (weekdayOfFirst == 0 ? 0 : 7 - weekdayOfFirst); }

}  // namespace

std::string ProcessName(std::int32_t process) {
    // Valid process numbers run from 0 up to ProcessId::None. Any other number gets a text that
    // shows it.
    if (process >= 0 && process <= toInt(ProcessId::None)) return kProcessNames[process];
    char buf[40];
    std::snprintf(buf, sizeof buf, "Unknown process %d", process);
    return buf;
}

const char* OpName(std::int32_t op) {
    if (op < kFirstMessageOp || op > kLastMessageOp) return "?";
    return kOpNames[op];
}

std::string BuildTimeText() {
    char month[4] = {};
    int day = 0;
    int year = 0;
    // The macro pads a one-digit day with a blank, which %d skips. An unmatched month falls back
    // to January.
    std::sscanf(kBuildDate, "%3s %d %d", month, &day, &year);
    const char* at = std::strstr(kMonths, month);
    const int month1 = at != nullptr ? static_cast<int>(at - kMonths) / 3 + 1 : 1;
    static constexpr const char* weekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    char text[64];
    // The weekday comes first because BuildStampFrom skips one leading word with %*s before it
    // reads the month.
    std::snprintf(text, sizeof text, "%s %s %d %s %d", weekdays[dayOfWeek(year, month1, day)], month, day,
                  kBuildTime, year);
    return text;
}

// The build time never changes, and the zone look-ups behind it cost tens of microseconds on
// every Identify.
std::int32_t BuildStamp() {
    // A function-local static is built once, on the first call, and C++ makes that first build
    // safe across threads.
    static const std::int32_t stamp = BuildStampFrom(BuildTimeText().c_str());
    return stamp;
}

std::int32_t BuildStampFrom(const char* buildTime) {
    char month[4] = {};
    int day = 0, hour = 0, minute = 0, second = 0, year = 0;
    // Text without all six fields gives the stamp 0.
    if (std::sscanf(buildTime, "%*s %3s %d %d:%d:%d %d", month, &day, &hour, &minute, &second, &year) != 6)
        return 0;
    // An empty month is kept away from strstr, because an empty needle would match at offset 0.
    // Any month not found counts as January.
    const char* at = month[0] != '\0' ? std::strstr(kMonths, month) : nullptr;
    const int m = at != nullptr ? static_cast<int>(at - kMonths) / 3 : 0;

    // Unsigned arithmetic: a nonsense year must not overflow into undefined behaviour.
    auto stamp = static_cast<std::uint32_t>(year - 2000);
    stamp = stamp * 12 + static_cast<std::uint32_t>(m);
    stamp = stamp * 31 + static_cast<std::uint32_t>(day - 1);
    stamp = stamp * 24 + static_cast<std::uint32_t>(hour);
    stamp = stamp * 60 + static_cast<std::uint32_t>(minute);
    stamp = stamp * 60 + static_cast<std::uint32_t>(second);

    // The US rule: from the second Sunday of March to the first Sunday of November, 02:00.
    int w = 0;
    // Month index 2 is March and 10 is November. The second Sunday of March is the first Sunday
    // plus 7.
    normalise(year, 2, 1, &w);
    const std::time_t start = normalise(year, 2, firstSunday(w) + 7);
    normalise(year, 10, 1, &w);
    const std::time_t end = normalise(year, 10, firstSunday(w));
    std::tm moment{};
    moment.tm_year = year - 1900;
    moment.tm_mon = m;
    moment.tm_mday = day;
    moment.tm_hour = hour;
    moment.tm_min = minute;
    moment.tm_sec = second;
    moment.tm_isdst = -1;
    const std::time_t t = std::mktime(&moment);
    // The window edges follow the US rule, but t and both edges are local time values of the
    // host's own zone.
    if (start <= t && t < end) stamp -= 3600;
    return static_cast<std::int32_t>(stamp);
}

// ---- CMessage ------------------------------------------------------------------------------

CMessage::CMessage() {
    // The first four bytes hold kLocalTag, and the operation starts as the completion reply.
    setU32(0, kLocalTag);
    setOp(kCompletionReplyOp);
}

CMessage::CMessage(const CMessage& other) : CMessage() {
    // The copy first runs the default constructor, then takes only the bytes from kCopyFrom on, so
    // the bytes before that offset keep their default values.
    std::memcpy(image_.data() + kCopyFrom, other.image_.data() + kCopyFrom, kImageSize - kCopyFrom);
}

CMessage& CMessage::operator=(const CMessage& other) {
    // Assignment leaves the target's bytes before kCopyFrom as they are.
    if (this != &other)
        std::memcpy(image_.data() + kCopyFrom, other.image_.data() + kCopyFrom, kImageSize - kCopyFrom);
    return *this;
}

void CMessage::loadImage(const std::uint8_t* bytes) { std::memcpy(image_.data(), bytes, kImageSize); }

void CMessage::storeImage(std::uint8_t* bytes) const { std::memcpy(bytes, image_.data(), kImageSize); }

// Explicit little-endian assembly: the image is a wire format, whatever the host's order.
std::uint32_t CMessage::u32(std::size_t at) const {
    // Bytes 01 02 03 04 at `at` read as 0x04030201.
    return static_cast<std::uint32_t>(image_[at]) | static_cast<std::uint32_t>(image_[at + 1]) << 8 |
           static_cast<std::uint32_t>(image_[at + 2]) << 16 | static_cast<std::uint32_t>(image_[at + 3]) << 24;
}

void CMessage::setU32(std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) image_[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::int32_t CMessage::int32At(std::size_t offset) const {
    // A stored zero and an offset out of range give the same result.
    return fits(offset, 4) ? i32(kParamsOffset + offset) : 0;
}

double CMessage::doubleAt(std::size_t offset) const {
    if (!fits(offset, 8)) return 0.0;
    // The double is stored as two little-endian 32-bit halves, the low half first, to match
    // setDoubleAt.
    const std::uint64_t lo = u32(kParamsOffset + offset);
    const std::uint64_t hi = u32(kParamsOffset + offset + 4);
    return std::bit_cast<double>(lo | hi << 32);
}

float CMessage::floatAt(std::size_t offset) const {
    return fits(offset, 4) ? std::bit_cast<float>(u32(kParamsOffset + offset)) : 0.0f;
}

std::string CMessage::textAt(std::size_t offset, std::size_t maxBytes) const {
    if (offset >= kParamsSize) return {};
    // strnlen stops at a NUL or at the limit, so a field without a terminator still ends inside
    // the parameter area.
    const std::size_t limit = std::min(maxBytes, kParamsSize - offset);
    const auto* begin = reinterpret_cast<const char*>(params() + offset);
    return std::string(begin, strnlen(begin, limit));
}

bool CMessage::setInt32At(std::size_t offset, std::int32_t v) {
    if (!fits(offset, 4)) return false;
    setI32(kParamsOffset + offset, v);
    return true;
}

bool CMessage::setDoubleAt(std::size_t offset, double v) {
    if (!fits(offset, 8)) return false;
    const auto bits = std::bit_cast<std::uint64_t>(v);
    setU32(kParamsOffset + offset, static_cast<std::uint32_t>(bits));
    setU32(kParamsOffset + offset + 4, static_cast<std::uint32_t>(bits >> 32));
    return true;
}

bool CMessage::setFloatAt(std::size_t offset, float v) {
    if (!fits(offset, 4)) return false;
    setU32(kParamsOffset + offset, std::bit_cast<std::uint32_t>(v));
    return true;
}

bool CMessage::setTextAt(std::size_t offset, std::string_view text, std::size_t fieldBytes) {
    // A field needs room for the terminator. The text is cut to fieldBytes - 1 bytes and the rest
    // is zeroed: "abcdef" in 4 bytes becomes "abc" plus one NUL.
    if (fieldBytes == 0 || !fits(offset, fieldBytes)) return false;
    std::uint8_t* field = image_.data() + kParamsOffset + offset;
    const std::size_t n = std::min(text.size(), fieldBytes - 1);
    std::memcpy(field, text.data(), n);
    std::memset(field + n, 0, fieldBytes - n);
    return true;
}

bool CMessage::setBytesAt(std::size_t offset, const void* data, std::size_t size) {
    if (!fits(offset, size)) return false;
    // An empty copy skips memcpy, so data may be null when size is 0.
    if (size > 0) std::memcpy(image_.data() + kParamsOffset + offset, data, size);
    return true;
}

}  // namespace talvane
