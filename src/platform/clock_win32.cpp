// Clocks as on Linux (std::chrono); calendar conversions and the time zone through the
// system's zone information (GetTimeZoneInformation and its local/UTC conversions).

#include "platform/clock.h"

#include <windows.h>

namespace talvane {

namespace {

// FILETIME counts 100 ns from 1601-01-01 UTC.
constexpr std::int64_t kTicksTo1970 = 116444736000000000LL;
using Ticks = std::chrono::duration<std::int64_t, std::ratio<1, 10000000>>;

std::int64_t toTicks(std::chrono::system_clock::time_point t) {
    // Floor, so that a time before 1970 keeps its millisecond field positive.
    return std::chrono::floor<Ticks>(t.time_since_epoch()).count() + kTicksTo1970;
}

std::chrono::system_clock::time_point fromTicks(std::int64_t ticks) {
    return std::chrono::system_clock::time_point{
        std::chrono::duration_cast<std::chrono::system_clock::duration>(Ticks{ticks - kTicksTo1970})};
}

FILETIME toFileTime(std::int64_t ticks) {
    const auto u = static_cast<std::uint64_t>(ticks);
    return FILETIME{static_cast<DWORD>(u), static_cast<DWORD>(u >> 32)};
}

std::int64_t fromFileTime(const FILETIME& ft) {
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime);
}

LocalTime fromSystemTime(const SYSTEMTIME& st) {
    LocalTime out;
    out.year = st.wYear;
    out.month = st.wMonth;
    out.dayOfWeek = st.wDayOfWeek;
    out.day = st.wDay;
    out.hour = st.wHour;
    out.minute = st.wMinute;
    out.second = st.wSecond;
    out.millisecond = st.wMilliseconds;
    return out;
}

bool utcSystemTime(std::chrono::system_clock::time_point t, SYSTEMTIME* st) {
    const FILETIME ft = toFileTime(toTicks(t));
    return ::FileTimeToSystemTime(&ft, st) != 0;
}

// Days from 1601-01-01 to y-m-d of the proleptic Gregorian calendar; m may lie outside 1-12
// and d outside the month, as mktime allows.
std::int64_t daysFrom1601(std::int64_t y, std::int64_t m, std::int64_t d) {
    y += (m - 1) >= 0 ? (m - 1) / 12 : -((12 - m) / 12);
    m = ((m - 1) % 12 + 12) % 12 + 1;
    // Days from civil (H. Hinnant's algorithm), shifted from 1970 to 1601.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468 + 134774;
}

std::string narrow(const WCHAR* text) {
    char out[128] = {};
    const int n = ::WideCharToMultiByte(CP_ACP, 0, text, -1, out, sizeof out, nullptr, nullptr);
    return n > 0 ? std::string(out) : std::string();
}

}  // namespace

LocalTime toLocalTime(std::chrono::system_clock::time_point t) {
    SYSTEMTIME utc{};
    SYSTEMTIME local{};
    if (!utcSystemTime(t, &utc) || !::SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local)) return {};
    return fromSystemTime(local);
}

LocalTime toUtcTime(std::chrono::system_clock::time_point t) {
    SYSTEMTIME utc{};
    if (!utcSystemTime(t, &utc)) return {};
    return fromSystemTime(utc);
}

std::chrono::system_clock::time_point fromLocalTime(const LocalTime& local) {
    // Fields out of range are carried over first (as mktime does), so that the system's
    // conversion sees a valid date.
    const std::int64_t seconds = daysFrom1601(local.year, local.month, local.day) * 86400 +
                                 std::int64_t{local.hour} * 3600 + std::int64_t{local.minute} * 60 + local.second;
    const std::int64_t ticks = seconds * 10000000 + std::int64_t{local.millisecond} * 10000;
    const FILETIME localFile = toFileTime(ticks);
    SYSTEMTIME localSystem{};
    SYSTEMTIME utcSystem{};
    FILETIME utcFile{};
    if (!::FileTimeToSystemTime(&localFile, &localSystem) ||
        !::TzSpecificLocalTimeToSystemTime(nullptr, &localSystem, &utcSystem) ||
        !::SystemTimeToFileTime(&utcSystem, &utcFile)) {
        return fromTicks(ticks);  // no zone rules to apply: take it as UTC
    }
    return fromTicks(fromFileTime(utcFile));
}

// In standard time the standard name and Bias + StandardBias, in daylight time the daylight
// name and Bias + DaylightBias, without daylight rules the standard name and Bias, and "???"
// and 0 when the system cannot tell. Which of the two is in force is decided for t, by the
// offset that the zone's rules give at t.
TimeZoneReport timeZoneAt(std::chrono::system_clock::time_point t) {
    TIME_ZONE_INFORMATION zone{};
    const DWORD id = ::GetTimeZoneInformation(&zone);
    if (id == TIME_ZONE_ID_INVALID) return {"???", 0};
    if (id == TIME_ZONE_ID_UNKNOWN || zone.DaylightDate.wMonth == 0) {
        return {narrow(zone.StandardName), static_cast<int>(zone.Bias)};
    }
    bool daylight = id == TIME_ZONE_ID_DAYLIGHT;
    SYSTEMTIME utc{};
    SYSTEMTIME local{};
    FILETIME localFile{};
    if (utcSystemTime(t, &utc) && ::SystemTimeToTzSpecificLocalTime(&zone, &utc, &local) &&
        ::SystemTimeToFileTime(&local, &localFile)) {
        const std::int64_t westMinutes = (toTicks(t) - fromFileTime(localFile)) / (60LL * 10000000);
        daylight = westMinutes == zone.Bias + zone.DaylightBias && zone.DaylightBias != zone.StandardBias;
    }
    if (daylight) return {narrow(zone.DaylightName), static_cast<int>(zone.Bias + zone.DaylightBias)};
    return {narrow(zone.StandardName), static_cast<int>(zone.Bias + zone.StandardBias)};
}

}  // namespace talvane
